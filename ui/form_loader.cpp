/*
 * Builds live Qt objects from a parsed definition through the meta-object system; component
 * classes are known here only through the registry of factories. A Loader serves one load and
 * works in three passes. It creates the components from the outside in and sets their plain
 * properties, then resolves component references and event bindings, then runs the loaded() steps.
 * The created components are recorded in a dynamic property of the root, from which
 * LoadedComponents and DestroyLoadedComponents work. An exception on the way destroys what was
 * created and is passed on.
 */
#include "ui/form_loader.h"

#include "resources/program_resources.h"
#include "ui/font_faces.h"
#include "ui/form_loader_values.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <deque>

namespace velkaro {

namespace {

// The dynamic property of the root that records the loaded components in creation order.
constexpr char LoadedComponentsProperty[] = "_velkaro_loaded_components";

using ComponentList = QList<QPointer<QObject>>;

// Definitions write class names without a namespace, while the meta-object has the full name:
// velkaro::TLabel becomes TLabel, the 2 skipping both colons. A name without a namespace is
// returned unchanged.
QString UnqualifiedName(const char* className)
{
    const QString name = QString::fromLatin1(className);
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

// The class name as the definition would write it: the most derived class's own name.
QString ClassNameOf(const QObject* object)
{
    return UnqualifiedName(object->metaObject()->className());
}

// Climbs through the base classes, so a window derived from the class that the definition names is
// accepted as well.
bool IsOfClass(const QMetaObject* meta, const QString& className)
{
    for (; meta; meta = meta->superClass()) {
        if (UnqualifiedName(meta->className()) == className)
            return true;
    }
    return false;
}

// Normalizing removes differences in spacing, but parameter types and letter case must match.
// Inherited methods are found too; the result is -1 if there is none.
int MethodIndex(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
}

// The steps are optional, and an object without the method is passed over. The direct connection
// runs the method before this function returns, so steps happen in the order of the calls. Nothing
// is caught here: an error from loaded() does not get a definition line added, unlike one from a
// property setter.
void InvokeIfPresent(QObject* object, LoadingStep step)
{
    const int index = MethodIndex(object, LoadingStepSignature(step));
    if (index >= 0)
        object->metaObject()->method(index).invoke(object, Qt::DirectConnection);
}

QByteArray StepName(LoadingStep step)
{
    const QByteArray signature = LoadingStepSignature(step);
    return signature.left(signature.indexOf('('));
}

// A class that spells a completion step with another signature or case would never have it
// called: that fails the loading rather than leaving the component half loaded.
QString MismatchedStepsFault(const QMetaObject& meta, const QString& className)
{
    const QStringList mismatched = MismatchedLoadingSteps(meta);
    if (mismatched.isEmpty())
        return {};
    QStringList steps;
    for (LoadingStep step : LoadingSteps)
        steps << QString::fromLatin1(LoadingStepSignature(step));
    return QStringLiteral("%1 offers %2, which the loader does not call (it calls %3)")
        .arg(className, mismatched.join(QLatin1String(", ")), steps.join(QLatin1String(", ")));
}

// Properties of such a type hold links to other components. They are set by name once all
// components exist, not converted from a stored value.
bool IsComponentPointer(const QMetaType& type)
{
    return type.flags().testFlag(QMetaType::PointerToQObject);
}

// One node per loaded object, the window included, kept so that the loaded() steps can walk the
// tree after everything is built. The definition pointers here and in PendingLink refer into the
// caller's tree, which must stay unchanged during the load.
struct Component {
    QObject* object = nullptr;
    const DefinitionObject* definition = nullptr;
    std::vector<Component*> children;
};

struct PendingLink {
    QObject* object;
    const DefinitionObject* owner;
    const DefinitionProperty* property;
    bool event; // OnX = Method, else a pointer property
};

class Loader {
public:
    Loader(QWidget* root, const DefinitionObject& definition, const FormClassRegistry& registry, QString source)
        : root_(root), definition_(definition), registry_(registry), source_(std::move(source))
    {
    }

    // Links wait until build() has made all components, so one component may refer to another
    // written further down. loaded() runs last, when properties and links are in place. After a
    // failure the components are destroyed, but the window itself remains, with the name and plain
    // settings it has already received.
    void load()
    {
        try {
            build();
            for (const auto& link : links_)
                resolve(link);
            runLoaded(rootComponent_);
        } catch (...) {
            abandon();
            throw;
        }
    }

private:
    [[noreturn]] void fail(int line, const QString& message) const
    {
        throw EReadError(QStringLiteral("%1, line %2: %3").arg(source_).arg(line).arg(message), line);
    }

    [[noreturn]] void failAt(const DefinitionObject& owner, const DefinitionProperty& property, const QString& message) const
    {
        fail(property.line, QStringLiteral("%1.%2: %3").arg(owner.name, property.name, message));
    }

    void build()
    {
        if (!IsOfClass(root_->metaObject(), definition_.className))
            fail(definition_.line, QStringLiteral("the definition describes a %1, but the window is a %2")
                                       .arg(definition_.className, ClassNameOf(root_)));
        if (const QString fault = MismatchedStepsFault(*root_->metaObject(), definition_.className); !fault.isEmpty())
            fail(definition_.line, fault);
        root_->setObjectName(definition_.name);
        // The window's own name is entered first, so links can refer to the window and no
        // component can take its name.
        names_[definition_.name] = {root_, definition_.line};
        rootComponent_ = &components_.emplace_back();
        rootComponent_->object = root_;
        rootComponent_->definition = &definition_;
        InvokeIfPresent(root_, LoadingStep::BeginLoading);
        setProperties(root_, definition_);
        for (const auto& child : definition_.children)
            rootComponent_->children.push_back(create(child, root_));
        // The record is written before links are resolved and loaded() runs, so code called by
        // those steps can already use LoadedComponents.
        recordCreated();
    }

    // Makes one component and, by recursion, everything written inside it. Each goes through the
    // same order: factory, name, container, the window's pointer, beginLoading(), properties,
    // children. A container thus has its plain properties before its children are made, even if
    // the text puts some of them after the children.
    Component* create(const DefinitionObject& definition, QObject* container)
    {
        const FormClassRegistry::Factory* factory = registry_.find(definition.className);
        if (!factory)
            fail(definition.line, QStringLiteral("class %1 not found (component %2)").arg(definition.className, definition.name));
        // Names are unique in the whole window, not per container, because links and the window's
        // pointers find components by name alone. Letter case counts, so Label1 and label1 are two
        // names.
        if (const auto it = names_.find(definition.name); it != names_.end())
            fail(definition.line, QStringLiteral("a component named %1 exists already (line %2)").arg(definition.name).arg(it->second.line));

        auto* containerWidget = qobject_cast<QWidget*>(container);
        QObject* object = nullptr;
        try {
            // Controls live in the control they are written in; everything else belongs to the window.
            object = (*factory)(containerWidget ? static_cast<QObject*>(containerWidget) : root_);
        } catch (const Exception& e) {
            fail(definition.line, QStringLiteral("%1 (%2): %3").arg(definition.name, definition.className, e.message()));
        }
        if (!object)
            fail(definition.line, QStringLiteral("class %1 could not create %2").arg(definition.className, definition.name));
        if (const QString fault = MismatchedStepsFault(*object->metaObject(), definition.className); !fault.isEmpty()) {
            // The object is not in created_ yet, so abandon() would not find it. A failure before
            // that entry deletes the object here; a later one leaves it to abandon().
            delete object;
            fail(definition.line, fault);
        }
        const bool isWidget = object->isWidgetType();
        if (isWidget && !containerWidget) {
            delete object;
            fail(definition.line, QStringLiteral("the control %1 cannot be placed inside the non-visual %2")
                                      .arg(definition.name, container->objectName()));
        }
        // A non-visual component written inside a control was created with that control as its
        // parent. Under the window instead, it is not deleted along with the control when
        // DestroyLoadedComponents removes the controls first.
        if (!isWidget && object->parent() != root_)
            object->setParent(root_);
        object->setObjectName(definition.name);
        created_.push_back(object);
        names_[definition.name] = {object, definition.line};

        // With the window as its parent, a non-visual component no longer shows which component it
        // was written in, so it is told through setParentComponent, before its properties are set.
        // A class without that step can stand only directly in the window.
        if (!isWidget && container != root_) {
            const int index = MethodIndex(object, LoadingStepSignature(LoadingStep::SetParentComponent));
            if (index < 0)
                fail(definition.line, QStringLiteral("%1 (%2) cannot be placed inside %3")
                                          .arg(definition.name, definition.className, container->objectName()));
            try {
                object->metaObject()->method(index).invoke(object, Qt::DirectConnection, Q_ARG(QObject*, container));
            } catch (const Exception& e) {
                fail(definition.line, QStringLiteral("%1 cannot be placed inside %2: %3")
                                          .arg(definition.name, container->objectName(), e.message()));
            }
        }
        publish(definition, object);

        // The pointer stays valid although the recursive calls below add more nodes, because a
        // deque does not move its elements when it grows at the end.
        Component* component = &components_.emplace_back();
        component->object = object;
        component->definition = &definition;
        InvokeIfPresent(object, LoadingStep::BeginLoading);
        setProperties(object, definition);
        for (const auto& child : definition.children)
            component->children.push_back(create(child, object));
        return component;
    }

    // The window's pointer property of the component's name, if it has one.
    void publish(const DefinitionObject& definition, QObject* object)
    {
        const QMetaObject* meta = root_->metaObject();
        const int index = meta->indexOfProperty(definition.name.toLatin1().constData());
        if (index < 0)
            return;
        const QMetaProperty property = meta->property(index);
        const QMetaType type = property.metaType();
        // A match of names alone is not enough. A component named Caption would find the window's
        // text property of that name, which is left as it is.
        if (!IsComponentPointer(type) || !property.isWritable())
            return;
        if (type.metaObject() && !object->metaObject()->inherits(type.metaObject()))
            fail(definition.line, QStringLiteral("the window's %1 is a %2, but the component is a %3")
                                      .arg(definition.name, UnqualifiedName(type.metaObject()->className()), definition.className));
        // QVariant copies the pointer from the address it is given, hence &object. The copy is
        // then read as a pointer of the property's type, which is why the class is compared first.
        property.write(root_, QVariant(type, &object));
    }

    void setProperties(QObject* object, const DefinitionObject& definition)
    {
        for (const auto& property : definition.properties)
            setProperty(object, definition, property);
    }

    void setProperty(QObject* object, const DefinitionObject& owner, const DefinitionProperty& stored)
    {
        const QMetaObject* meta = object->metaObject();
        const qsizetype dot = stored.name.indexOf(QLatin1Char('.'));
        // Font.Name is looked up as the property Font, with Name as the part to change; a name
        // without a dot is looked up whole.
        const QString baseName = dot < 0 ? stored.name : stored.name.left(dot);
        const int index = meta->indexOfProperty(baseName.toLatin1().constData());

        if (index < 0) {
            // Events are not Qt properties. For a stored OnClick the component must offer
            // bindOnClick(QObject*,QByteArray); the binding is queued with the links. A real
            // property of the same name would take precedence, as this branch is reached only when
            // there is none.
            if (dot < 0 && stored.name.startsWith(QLatin1String("On"))
                && MethodIndex(object, ("bind" + stored.name.toLatin1() + "(QObject*,QByteArray)").constData()) >= 0) {
                links_.push_back({object, &owner, &stored, true});
                return;
            }
            failAt(owner, stored, QStringLiteral("%1 has no property %2").arg(owner.className, baseName));
        }
        const QMetaProperty property = meta->property(index);
        if (!property.isWritable())
            failAt(owner, stored, QStringLiteral("the property %1 of %2 cannot be set").arg(baseName, owner.className));

        if (dot >= 0) {
            if (property.metaType() != QMetaType::fromType<StoredFont>())
                failAt(owner, stored, QStringLiteral("%1 has no property %2").arg(owner.className, stored.name));
            // The current font is read, changed in one part and written back, so the parts stored
            // earlier are kept. The setter therefore runs once for each stored part.
            StoredFont font = property.read(object).value<StoredFont>();
            QString error;
            if (!ApplyFontProperty(font, stored.name.mid(dot + 1), stored.value, error))
                failAt(owner, stored, error);
            font.font = FitFontFace(font.font);
            write(object, owner, stored, property, QVariant::fromValue(font));
            return;
        }
        if (IsComponentPointer(property.metaType())) {
            if (stored.value.kind != DefinitionValue::Kind::Identifier)
                failAt(owner, stored, QStringLiteral("a component name expected, found %1").arg(stored.value.kindName()));
            links_.push_back({object, &owner, &stored, false});
            return;
        }
        if (property.metaType() == QMetaType::fromType<StoredFont>())
            failAt(owner, stored, QStringLiteral("a font is set through its parts, such as %1.Name").arg(stored.name));
        QString error;
        const std::optional<QVariant> value = ConvertDefinitionValue(stored.value, property, error);
        if (!value)
            failAt(owner, stored, error);
        write(object, owner, stored, property, *value);
    }

    // Errors derived from Exception that a setter throws become an EReadError naming the
    // component, the property and the line. A refused write is a fault too, so that a stored value
    // is never dropped silently.
    void write(QObject* object, const DefinitionObject& owner, const DefinitionProperty& stored,
               const QMetaProperty& property, const QVariant& value)
    {
        bool written = false;
        try {
            written = property.write(object, value);
        } catch (const Exception& e) {
            failAt(owner, stored, e.message());
        }
        if (!written)
            failAt(owner, stored, QStringLiteral("the value cannot be set"));
    }

    void resolve(const PendingLink& link)
    {
        const DefinitionObject& owner = *link.owner;
        const DefinitionProperty& stored = *link.property;
        if (link.event)
            return bindEvent(link);

        // The lookup is not checked again, since setProperty queued the link only after finding
        // the property and seeing that it can be written.
        const QMetaProperty property = link.object->metaObject()->property(
            link.object->metaObject()->indexOfProperty(stored.name.toLatin1().constData()));
        const auto target = names_.find(stored.value.text);
        if (target == names_.end())
            failAt(owner, stored, QStringLiteral("there is no component named %1").arg(stored.value.text));
        QObject* component = target->second.object;
        // A component of a derived class suits the property as well. If the pointer type has no
        // known meta-object, there is nothing to compare and the class is not checked.
        const QMetaObject* wanted = property.metaType().metaObject();
        if (wanted && !component->metaObject()->inherits(wanted))
            failAt(owner, stored, QStringLiteral("%1 is a %2, not a %3")
                                      .arg(stored.value.text, ClassNameOf(component), UnqualifiedName(wanted->className())));
        write(link.object, owner, stored, property, QVariant(property.metaType(), &component));
    }

    void bindEvent(const PendingLink& link)
    {
        const DefinitionObject& owner = *link.owner;
        const DefinitionProperty& stored = *link.property;
        if (stored.value.kind != DefinitionValue::Kind::Identifier)
            failAt(owner, stored, QStringLiteral("a method name expected, found %1").arg(stored.value.kindName()));
        const QByteArray method = stored.value.text.toLatin1();
        // This test goes by name only and includes inherited methods. Whether the parameters suit
        // the event is for the component's bind method to decide, and its answer false leads to
        // the second message below.
        bool exists = false;
        const QMetaObject* rootMeta = root_->metaObject();
        for (int i = 0; i < rootMeta->methodCount() && !exists; ++i)
            exists = rootMeta->method(i).name() == method;
        if (!exists)
            failAt(owner, stored, QStringLiteral("%1 has no method %2").arg(definition_.className, stored.value.text));
        const int index = MethodIndex(link.object, ("bind" + stored.name.toLatin1() + "(QObject*,QByteArray)").constData());
        bool bound = false;
        try {
            link.object->metaObject()->method(index).invoke(link.object, Qt::DirectConnection, Q_RETURN_ARG(bool, bound),
                                                            Q_ARG(QObject*, root_), Q_ARG(QByteArray, method));
        } catch (const Exception& e) {
            failAt(owner, stored, e.message());
        }
        if (!bound)
            failAt(owner, stored, QStringLiteral("the method %1 of %2 does not suit %3")
                                      .arg(stored.value.text, definition_.className, stored.name));
    }

    // The root first; below it, the components written inside a component before the component.
    void runLoaded(Component* root)
    {
        // For a window holding A, with B and C inside it, and then D, the order is window, B, C,
        // A, D. The window can thus adjust its components before they complete, and a container
        // completes when its contents have.
        InvokeIfPresent(root->object, LoadingStep::Loaded);
        for (Component* child : root->children)
            runLoadedAfterChildren(child);
    }

    void runLoadedAfterChildren(Component* component)
    {
        for (Component* child : component->children)
            runLoadedAfterChildren(child);
        InvokeIfPresent(component->object, LoadingStep::Loaded);
    }

    void recordCreated()
    {
        ComponentList list;
        for (QObject* object : created_)
            list.push_back(object);
        root_->setProperty(LoadedComponentsProperty, QVariant::fromValue(list));
    }

    void abandon()
    {
        // build() may have failed before it wrote the record, and DestroyLoadedComponents knows
        // the components only from there, so the record is written anew.
        recordCreated();
        DestroyLoadedComponents(root_);
    }

    QWidget* root_;
    const DefinitionObject& definition_;
    const FormClassRegistry& registry_;
    QString source_;

    struct Named {
        QObject* object;
        int line;
    };
    std::map<QString, Named> names_;
    std::deque<Component> components_; // stable addresses
    Component* rootComponent_ = nullptr;
    std::vector<QPointer<QObject>> created_;
    std::vector<PendingLink> links_;
};

} // namespace

// The registry is filled on the first call and shared from then on. The reference is not const, so
// a class added through it is known to later loads that use this registry.
FormClassRegistry& FormClassRegistry::standard()
{
    static FormClassRegistry registry = [] {
        FormClassRegistry r;
        RegisterStandardFormClasses(r);
        return r;
    }();
    return registry;
}

// Adding a class name a second time replaces its factory.
void FormClassRegistry::add(const QString& className, Factory factory)
{
    factories_[className] = std::move(factory);
}

// The result points at the registry's own entry, not at a copy, and is null for an unknown class.
const FormClassRegistry::Factory* FormClassRegistry::find(const QString& className) const
{
    const auto it = factories_.find(className);
    return it == factories_.end() ? nullptr : &it->second;
}

QStringList FormClassRegistry::classNames() const
{
    QStringList names;
    for (const auto& [name, factory] : factories_)
        names << name;
    return names;
}

// These spellings are the contract with the component classes: a step is called only if the class
// offers a method of exactly this signature to the meta-object system.
const char* LoadingStepSignature(LoadingStep step)
{
    switch (step) {
    case LoadingStep::BeginLoading:
        return "beginLoading()";
    case LoadingStep::Loaded:
        return "loaded()";
    case LoadingStep::SetParentComponent:
        return "setParentComponent(QObject*)";
    }
    return "";
}

bool OffersLoadingStep(const QMetaObject& meta, LoadingStep step)
{
    return meta.indexOfMethod(QMetaObject::normalizedSignature(LoadingStepSignature(step)).constData()) >= 0;
}

QStringList MismatchedLoadingSteps(const QMetaObject& meta)
{
    QStringList mismatched;
    // Starting behind QObject's own methods still covers those of all classes in between. A class
    // with loaded(int) or Loaded() is reported even if it has the right loaded() as well. That
    // includes a single loaded(int) with a default argument, for which moc registers both forms.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        for (LoadingStep step : LoadingSteps) {
            const QByteArray name = StepName(step);
            if (method.name().compare(name, Qt::CaseInsensitive) == 0 &&
                method.methodSignature() != QMetaObject::normalizedSignature(LoadingStepSignature(step)))
                mismatched << QString::fromLatin1(method.methodSignature());
        }
    }
    return mismatched;
}

void LoadForm(QWidget* root, const DefinitionObject& definition, const FormClassRegistry& registry)
{
    // A definition built without a source name is reported under the name of its top-level object.
    Loader(root, definition, registry, definition.source.isEmpty() ? definition.name : definition.source).load();
}

void LoadFormResource(QWidget* root, const QString& resourceName, const FormClassRegistry& registry)
{
    const QByteArray data = resources::ResourceData(resourceName);
    // An empty resource is treated like a missing one. The line is 0 because there is no text to
    // point into.
    if (data.isEmpty())
        throw EReadError(QStringLiteral("the window definition %1 is missing from the program").arg(resourceName), 0);
    const DefinitionObject definition = ReadFormDefinition(QString::fromUtf8(data), resourceName);
    Loader(root, definition, registry, resourceName).load();
}

// Lists the components in creation order, so a container comes before its contents. Components
// destroyed since the load are left out, and a root that never loaded anything gives an empty
// list.
std::vector<QObject*> LoadedComponents(const QObject* root)
{
    std::vector<QObject*> result;
    for (const QPointer<QObject>& object : root->property(LoadedComponentsProperty).value<ComponentList>()) {
        if (object)
            result.push_back(object.data());
    }
    return result;
}

void DestroyLoadedComponents(QObject* root)
{
    // Working on a copy with the property already cleared means that a second call, even one made
    // while components are being destroyed, finds nothing left to do.
    const ComponentList list = root->property(LoadedComponentsProperty).value<ComponentList>();
    root->setProperty(LoadedComponentsProperty, QVariant());
    // The window's pointer properties that name a component are emptied, so that nothing in
    // the window points at a destroyed component.
    const QMetaObject* meta = root->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!IsComponentPointer(property.metaType()) || !property.isWritable())
            continue;
        const QVariant value = property.read(root);
        // The variant holds a pointer of the property's own type, so constData() gives the address
        // of that pointer and one more dereference gives the object. Pointers to objects outside
        // the record are left untouched.
        QObject* pointed = value.isValid() ? *static_cast<QObject* const*>(value.constData()) : nullptr;
        if (pointed && list.contains(QPointer<QObject>(pointed))) {
            QObject* none = nullptr;
            property.write(root, QVariant(property.metaType(), &none));
        }
    }
    // Controls go first, while the non-visual components they may be linked to still exist.
    // Backwards through creation order, contents go before their container: after Label1, Table1,
    // DBGrid1 the order is DBGrid1, Label1, and Table1 in the second loop. The QPointer is null
    // for anything already deleted along with another object.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it && (*it)->isWidgetType())
            delete it->data();
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it)
            delete it->data();
    }
}

} // namespace velkaro
