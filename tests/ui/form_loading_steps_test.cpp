// The completion steps the definition loader calls by name (beginLoading, loaded,
// setParentComponent): every component class of the program offers the ones it relies on under
// the name and signature the loader looks up, so that a step misspelt on either side fails here
// instead of being skipped in silence; and the loader refuses a class that spells one otherwise.
#include "data/data_source.h"
#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form1.h"
#include "ui/form_definition.h"
#include "ui/form_loader.h"
#include "ui/label.h"

#include <gtest/gtest.h>

#include <set>

namespace velkaro {
namespace loading_steps_test {

// A component that means to complete its loading but spells the step with a capital letter.
class TMisspelt : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TMisspelt(QObject* parent) : QObject(parent) {}
    Q_INVOKABLE void Loaded() {}
};

// One with the right name and a signature the loader never calls.
class TOtherSignature : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOtherSignature(QObject* parent) : QObject(parent) {}
    Q_INVOKABLE void beginLoading(bool) {}
};

} // namespace loading_steps_test

namespace {

using Steps = std::set<LoadingStep>;

struct ClassSteps {
    const char* name;
    const QMetaObject* meta;
    Steps steps; // the steps the class relies on
};

TEST(FormLoadingStepsTest, TheProgramsClassesOfferTheStepsTheyRelyOnAsTheLoaderCallsThem)
{
    const std::vector<ClassSteps> classes = {
        {"TForm1", &TForm1::staticMetaObject, {LoadingStep::BeginLoading, LoadingStep::Loaded}},
        {"TLabel", &TLabel::staticMetaObject, {LoadingStep::BeginLoading, LoadingStep::Loaded}},
        {"TDBNavigator", &TDBNavigator::staticMetaObject, {LoadingStep::BeginLoading, LoadingStep::Loaded}},
        {"TDBGrid", &TDBGrid::staticMetaObject, {}},
        {"TDataSource", &TDataSource::staticMetaObject, {}},
        {"TTable", &TTable::staticMetaObject, {LoadingStep::BeginLoading, LoadingStep::Loaded}},
        {"TSmallintField", &TSmallintField::staticMetaObject, {LoadingStep::SetParentComponent}},
        {"TStringField", &TStringField::staticMetaObject, {LoadingStep::SetParentComponent}},
        {"TFloatField", &TFloatField::staticMetaObject, {LoadingStep::SetParentComponent}},
    };
    // Every class the definitions may name is in the table.
    QStringList listed;
    for (const ClassSteps& c : classes)
        if (std::string(c.name) != "TForm1")
            listed << QString::fromLatin1(c.name);
    listed.sort();
    EXPECT_EQ(FormClassRegistry::standard().classNames(), listed);

    for (const ClassSteps& c : classes) {
        SCOPED_TRACE(c.name);
        for (LoadingStep step : LoadingSteps)
            EXPECT_EQ(OffersLoadingStep(*c.meta, step), c.steps.count(step) > 0) << LoadingStepSignature(step);
        EXPECT_TRUE(MismatchedLoadingSteps(*c.meta).isEmpty())
            << MismatchedLoadingSteps(*c.meta).join(", ").toStdString();
    }
}

TEST(FormLoadingStepsTest, AClassSpellingAStepOtherwiseIsRefused)
{
    struct Case {
        const char* className;
        const char* fault;
    } cases[] = {
        {"TMisspelt", "TEST, line 2: TMisspelt offers Loaded(), which the loader does not call (it calls "
                      "beginLoading(), loaded(), setParentComponent(QObject*))"},
        {"TOtherSignature", "TEST, line 2: TOtherSignature offers beginLoading(bool), which the loader does not "
                            "call (it calls beginLoading(), loaded(), setParentComponent(QObject*))"},
    };
    FormClassRegistry registry;
    registry.add<loading_steps_test::TMisspelt>(QStringLiteral("TMisspelt"));
    registry.add<loading_steps_test::TOtherSignature>(QStringLiteral("TOtherSignature"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        QWidget root;
        const QString text = QStringLiteral("object Form1: QWidget\n  object Thing1: %1\n  end\nend\n")
                                 .arg(QLatin1String(c.className));
        try {
            LoadForm(&root, ReadFormDefinition(text, QStringLiteral("TEST")), registry);
            ADD_FAILURE() << "loaded";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.fault));
        }
        EXPECT_TRUE(LoadedComponents(&root).empty());
    }
}

} // namespace
} // namespace velkaro

#include "form_loading_steps_test.moc"
