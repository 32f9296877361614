// Builds a window from its definition (form_definition.h): creates every component, sets its
// stored properties through Qt's meta-object system, resolves the links between components by
// name, and lets each component complete its loading.
//
// What a component class offers the loader (all optional except the factory):
// - a factory in a FormClassRegistry under the class name the definition writes ("TLabel");
// - Q_PROPERTYs named as the definition names them (Left, Caption, DataSource, ...); the value
//   conversions are those of form_loader_values.h; a property whose type is a pointer to a
//   QObject class is a link, set to the component of that name once all exist;
// - for an event "OnX = Method": a Q_INVOKABLE `bool bindOnX(QObject* receiver,
//   const QByteArray& method)` that binds the window's method; false when it does not suit;
// - Q_INVOKABLE `void beginLoading()`, called right after creation, before any property: from
//   then until loaded() the component takes properties as stored values only (a table does not
//   open when Active is set);
// - Q_INVOKABLE `void loaded()`, the completion step (a table marked Active opens here);
// - Q_INVOKABLE `void setParentComponent(QObject* parent)`, for a non-visual component written
//   inside another non-visual one (a field object inside its table).
//
// Order:
// 1. The root (the window, given by the caller) must be of the definition's class; its own
//    properties are set, then every component is created in definition order, each with its
//    properties. Qt ownership: a control's parent is the control or window it is written in;
//    a non-visual component's parent is the root, which thus owns everything. When the root has
//    a writable pointer property named like a component (Q_PROPERTY(TDBGrid* DBGrid1 ...)),
//    it is set to that component.
// 2. Links and events are resolved, in definition order.
// 3. loaded() runs on the root first, then, child by child, on the components written inside a
//    component before the component itself: for the main window Form1, Label1, DBNavigator1,
//    DBGrid1, DataSource1, Table1Sifra .. Table1Vrednost, Table1.
// A fault in the definition (unknown class, unknown property, bad value, unresolved link)
// raises EReadError naming source, line, component and property; the components made so far
// are destroyed first. A failure of a loaded() step (the table's open) leaves unchanged, after
// the same clean-up.
#pragma once

#include "data/errors.h"
#include "ui/form_definition.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <type_traits>
#include <vector>

namespace velkaro {

// A definition that cannot be applied; the message names source, line and place.
class EReadError : public Exception {
public:
    EReadError(QString message, int line) : Exception(std::move(message)), line_(line) {}
    int line() const noexcept { return line_; }
    const char* className() const noexcept override { return "EReadError"; }

private:
    int line_;
};

// Class name -> factory. A factory gets the Qt parent (see Order above) and returns the new
// component, or throws.
class FormClassRegistry {
public:
    using Factory = std::function<QObject*(QObject* parent)>;

    // The program's component classes (form_loader_classes.cpp).
    static FormClassRegistry& standard();

    // Adds or replaces.
    void add(const QString& className, Factory factory);
    // A factory calling `new T(parent)`; for a widget class the parent must be a widget.
    template <class T>
    void add(const QString& className);

    const Factory* find(const QString& className) const;
    QStringList classNames() const;

private:
    std::map<QString, Factory> factories_;
};

// The completion steps the loader calls by name on a component that offers them (see above).
// The names are looked up in the meta-object at run time, so a class that spells one otherwise
// is skipped without a word; OffersLoadingStep is the loader's own lookup for tests to ask, and
// the loader refuses a class that offers one of these names with another signature
// (MismatchedLoadingSteps).
enum class LoadingStep { BeginLoading, Loaded, SetParentComponent };
inline constexpr LoadingStep LoadingSteps[] = {LoadingStep::BeginLoading, LoadingStep::Loaded,
                                               LoadingStep::SetParentComponent};
// The signature the loader invokes: "beginLoading()", "loaded()", "setParentComponent(QObject*)".
const char* LoadingStepSignature(LoadingStep step);
// Whether objects of `meta`'s class offer `step` as the loader calls it.
bool OffersLoadingStep(const QMetaObject& meta, LoadingStep step);
// The invokable methods of `meta`'s class named like a step (also in another case, "Loaded")
// without being that step: the loader would never call them. Empty when there are none.
QStringList MismatchedLoadingSteps(const QMetaObject& meta);

// Fills `registry` with the program's classes; FormClassRegistry::standard() calls it once.
void RegisterStandardFormClasses(FormClassRegistry& registry);

// Loads `definition` into `root`. Throws EReadError, or what a component's loaded() raises.
void LoadForm(QWidget* root, const DefinitionObject& definition,
              const FormClassRegistry& registry = FormClassRegistry::standard());

// Reads the definition resource `resourceName` (e.g. "TFORM1") and loads it. Throws
// EParserError for a malformed text, EReadError when there is no such resource.
void LoadFormResource(QWidget* root, const QString& resourceName,
                      const FormClassRegistry& registry = FormClassRegistry::standard());

// The components LoadForm created for `root`, in creation order (not the root); destroyed
// ones are left out.
std::vector<QObject*> LoadedComponents(const QObject* root);

// Destroys the components loaded into `root` in the order of shutdown: the controls in reverse
// creation order (DBGrid1, DBNavigator1, Label1), then the non-visual components in reverse
// creation order (the field objects from the last to the first, Table1, DataSource1). The root
// itself stays; its pointer properties that point at one of them are emptied first. Idempotent.
void DestroyLoadedComponents(QObject* root);

template <class T>
void FormClassRegistry::add(const QString& className)
{
    static_assert(std::is_base_of_v<QObject, T>);
    add(className, [className](QObject* parent) -> QObject* {
        if constexpr (std::is_base_of_v<QWidget, T>) {
            auto* widget = qobject_cast<QWidget*>(parent);
            if (!widget)
                throw EReadError(QStringLiteral("a %1 must be placed in a window or control").arg(className), 0);
            return new T(widget);
        } else {
            return new T(parent);
        }
    });
}

} // namespace velkaro
