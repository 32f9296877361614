#include "app/failure_text.h"

#include "app/throw_site.h"
#include "data/errors.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace velkaro {

namespace {

QString Demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && text ? text.get() : name);
}

// Module file name and offset of `address`; false when no module holds it.
bool LocateAddress(const void* address, QString& moduleName, std::uintptr_t& offset)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return false;
    const QString path = QString::fromLocal8Bit(info.dli_fname);
    moduleName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return true;
}

// Where the failure object was raised. The throw site is known for everything raised with a
// throw expression; otherwise (a failure made elsewhere and rethrown) the place of its class's
// virtual table stands for it: the module then still names who defined the failure.
void Locate(const void* failureObject, bool polymorphic, FailureDescription& description)
{
    // failureObject is the complete object (dynamic_cast<const void*>), the address the throw saw.
    if (LocateAddress(ThrowSiteOf(failureObject), description.moduleName, description.offset))
        return;
    if (polymorphic && failureObject
        && LocateAddress(*static_cast<const void* const*>(failureObject), description.moduleName, description.offset))
        return;
    description.moduleName.clear();
    description.offset = 0;
}

} // namespace

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString FatalErrorText(const QString& className, const QString& moduleName, std::uintptr_t offset,
                       const QString& message)
{
    const QString place = QStringLiteral("%1").arg(quint64(offset), 8, 16, QLatin1Char('0')).toUpper();
    QString text = QStringLiteral("Exception %1 in module %2 at %3.\n%4").arg(className, moduleName, place, message);
    if (!message.isEmpty() && message.back() != QLatin1Char('.'))
        text += QLatin1Char('.');
    constexpr qsizetype Maximum = 1024;
    if (text.size() > Maximum)
        text.truncate(text[Maximum - 1].isHighSurrogate() ? Maximum - 1 : Maximum);
    return text;
}

FailureDescription DescribeFailure(std::exception_ptr failure)
{
    FailureDescription description;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort& e) {
        description.className = QString::fromLatin1(e.className());
        description.message = e.message();
        description.silent = true;
        Locate(dynamic_cast<const void*>(&e), true, description);
    } catch (const Exception& e) {
        description.className = QString::fromLatin1(e.className());
        description.message = e.message();
        Locate(dynamic_cast<const void*>(&e), true, description);
    } catch (const std::exception& e) {
        description.className = Demangled(typeid(e).name());
        description.message = QString::fromUtf8(e.what());
        Locate(dynamic_cast<const void*>(&e), true, description);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        description.className = type ? Demangled(type->name()) : QStringLiteral("Exception");
        Locate(nullptr, false, description);
    }
    return description;
}

} // namespace velkaro
