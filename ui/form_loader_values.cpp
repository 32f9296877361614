/*
 * Turns the values a window definition holds into Qt values. ConvertDefinitionValue lets the
 * meta-type of the target property decide which kinds of value it accepts. PlainValue converts
 * without a target type, and ApplyFontProperty handles one part of a font at a time, since those
 * parts go into a StoredFont instead of a Qt property. Failures are reported by return value with
 * a message in `error`, which usually says what was expected and, through Found, what the
 * definition holds. The functions keep no state between calls, but system colours are read from
 * the application palette at the moment of conversion.
 */
#include "ui/form_loader_values.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace velkaro {

namespace {

// The colour is written 0xRRGGBB, as QRgb has it, which is the reverse of the byte order ColorFrom
// reads from integers in a definition: 0x0000FF is clBlue here, but 255 in a definition is red.
struct FixedColor {
    const char* name;
    QRgb rgb;
};

constexpr std::array<FixedColor, 16> FixedColors{{
    {"clBlack", 0x000000}, {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},  {"clPurple", 0x800080}, {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},   {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
}};

// The colour group is stored with the role because clGrayText needs it: it is the text colour of
// the Disabled group, while the other entries read the Active group.
struct SystemColor {
    const char* name;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The desktop's colours by their meaning, mapped onto the roles of Qt's palette.
constexpr std::array<SystemColor, 19> SystemColors{{
    {"clBtnFace", QPalette::Active, QPalette::Button},
    {"clBtnText", QPalette::Active, QPalette::ButtonText},
    {"clBtnHighlight", QPalette::Active, QPalette::Light},
    {"clBtnShadow", QPalette::Active, QPalette::Dark},
    {"cl3DLight", QPalette::Active, QPalette::Midlight},
    {"cl3DDkShadow", QPalette::Active, QPalette::Shadow},
    {"clWindow", QPalette::Active, QPalette::Base},
    {"clWindowText", QPalette::Active, QPalette::WindowText},
    {"clWindowFrame", QPalette::Active, QPalette::Shadow},
    {"clHighlight", QPalette::Active, QPalette::Highlight},
    {"clHighlightText", QPalette::Active, QPalette::HighlightedText},
    {"clGrayText", QPalette::Disabled, QPalette::Text},
    {"clInfoBk", QPalette::Active, QPalette::ToolTipBase},
    {"clInfoText", QPalette::Active, QPalette::ToolTipText},
    {"clMenu", QPalette::Active, QPalette::Window},
    {"clMenuText", QPalette::Active, QPalette::WindowText},
    {"clAppWorkSpace", QPalette::Active, QPalette::Dark},
    {"clBackground", QPalette::Active, QPalette::Window},
    {"clScrollBar", QPalette::Active, QPalette::Button},
}};

// Names and codes of character sets. ApplyFontProperty accepts either form, so RUSSIAN_CHARSET and
// 204 store the same number.
struct Charset {
    const char* name;
    int code;
};

constexpr std::array<Charset, 19> Charsets{{
    {"ANSI_CHARSET", 0},       {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},       {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},    {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},    {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},   {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},  {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
}};

// Describes the value for the end of an error message. The wording keeps the kinds apart, so the
// string 'True' reads differently from the identifier True, which is often the very reason a value
// was refused.
QString Found(const DefinitionValue& value)
{
    switch (value.kind) {
    case DefinitionValue::Kind::Integer: return QStringLiteral("found %1").arg(value.integer);
    case DefinitionValue::Kind::Number: return QStringLiteral("found the number %1").arg(value.number);
    case DefinitionValue::Kind::String: return QStringLiteral("found the string '%1'").arg(value.text);
    case DefinitionValue::Kind::Identifier: return QStringLiteral("found %1").arg(value.text);
    case DefinitionValue::Kind::Set: return QStringLiteral("found the set [%1]").arg(value.set.join(QStringLiteral(", ")));
    case DefinitionValue::Kind::List: return QStringLiteral("found a list of items");
    }
    return {};
}

// Only an identifier can be a Boolean: the string 'True' and the integer 1 give nullopt. Letter
// case is ignored here, unlike in the colour, character set and font style names, which must match
// exactly. No message is set, so the caller words its own or, like PlainValue, falls back to
// another reading.
std::optional<bool> BooleanFrom(const DefinitionValue& value)
{
    if (value.kind != DefinitionValue::Kind::Identifier)
        return std::nullopt;
    if (value.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// Converts to exactly the type T, so that the variant has the property's own type. Only integers
// are taken; a value written as a number with a fraction part is refused, not rounded.
template <typename T>
std::optional<QVariant> IntegerOf(const DefinitionValue& value, QString& error)
{
    if (value.kind != DefinitionValue::Kind::Integer) {
        error = QStringLiteral("an integer expected, %1").arg(Found(value));
        return std::nullopt;
    }
    const std::int64_t v = value.integer;
    bool fits;
    // The check is done in 64 bits before the cast, which would otherwise wrap silently. For an
    // unsigned T the sign is tested first, because only then is the conversion to uint64 faithful;
    // comparing in uint64 is needed as the maximum of a 64-bit unsigned type does not fit int64.
    // With T = short, 40000 fails and is reported as out of range (-32768 to 32767).
    if constexpr (std::is_signed_v<T>)
        fits = v >= std::int64_t(std::numeric_limits<T>::min()) && v <= std::int64_t(std::numeric_limits<T>::max());
    else
        fits = v >= 0 && std::uint64_t(v) <= std::uint64_t(std::numeric_limits<T>::max());
    if (!fits) {
        error = QStringLiteral("%1 is out of range (%2 to %3)")
                    .arg(v)
                    .arg(qlonglong(std::numeric_limits<T>::min()))
                    .arg(qulonglong(std::numeric_limits<T>::max()));
        return std::nullopt;
    }
    return QVariant::fromValue(static_cast<T>(v));
}

// A colour name or $00BBGGRR (red in the lowest byte).
std::optional<QColor> ColorFrom(const DefinitionValue& value)
{
    if (value.kind == DefinitionValue::Kind::Identifier)
        return ColorFromName(value.text, QGuiApplication::palette());
    // A negative integer or one with anything above the lowest three bytes is refused. For
    // $00FF8000 the lowest byte gives red 0, the next green 128 and the third blue 255.
    if (value.kind == DefinitionValue::Kind::Integer && value.integer >= 0 && value.integer <= 0xFFFFFF) {
        const auto v = std::uint32_t(value.integer);
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    return std::nullopt;
}

// A variant of an enum or flags type holding `raw`, written in the type's own storage size.
std::optional<QVariant> EnumVariant(QMetaType type, qint64 raw, QString& error)
{
    // With no distinct type to build, the value travels as a plain int.
    if (type.id() == QMetaType::Int || !type.isValid())
        return QVariant(int(raw));
    // QVariant copies as many bytes as the type occupies from the address it is given, so the
    // source must have that same width. Signed sources serve unsigned enums too, since only the
    // bits matter: 200 becomes the int8 -56, whose byte reads as 200 again in an unsigned one-byte
    // enum.
    switch (type.sizeOf()) {
    case 1: { const std::int8_t v = std::int8_t(raw); return QVariant(type, &v); }
    case 2: { const std::int16_t v = std::int16_t(raw); return QVariant(type, &v); }
    case 4: { const std::int32_t v = std::int32_t(raw); return QVariant(type, &v); }
    case 8: { const std::int64_t v = raw; return QVariant(type, &v); }
    default:
        error = QStringLiteral("the type %1 cannot be set").arg(QString::fromLatin1(type.name()));
        return std::nullopt;
    }
}

// The key names in declaration order, for messages that list the choices.
QStringList EnumKeys(const QMetaEnum& metaEnum)
{
    QStringList keys;
    for (int i = 0; i < metaEnum.keyCount(); ++i)
        keys << QString::fromLatin1(metaEnum.key(i));
    return keys;
}

} // namespace

// The fixed names are tried before the system ones, and both case-sensitively; an unknown name
// gives nullopt. A system colour is resolved to a concrete QColor, so the result does not follow a
// later change of the palette.
std::optional<QColor> ColorFromName(const QString& name, const QPalette& palette)
{
    for (const auto& c : FixedColors) {
        if (name == QLatin1String(c.name))
            return QColor(c.rgb);
    }
    for (const auto& c : SystemColors) {
        if (name == QLatin1String(c.name))
            return palette.color(c.group, c.role);
    }
    return std::nullopt;
}

// Converts by the kind of the value alone, so it cannot fail. An identifier other than True or
// False becomes its text, after which it can no longer be told from a quoted string.
QVariant PlainValue(const DefinitionValue& value)
{
    switch (value.kind) {
    // The cast gives the variant the type LongLong whatever type the platform uses for 64-bit
    // integers.
    case DefinitionValue::Kind::Integer: return QVariant(qlonglong(value.integer));
    case DefinitionValue::Kind::Number: return QVariant(value.number);
    case DefinitionValue::Kind::String: return QVariant(value.text);
    case DefinitionValue::Kind::Identifier:
        if (const auto b = BooleanFrom(value))
            return QVariant(*b);
        return QVariant(value.text);
    case DefinitionValue::Kind::Set: return QVariant(value.set);
    // A list becomes a QVariantList with one QVariantMap per item, keyed by property name; nested
    // lists convert by recursion. If an item names a property twice, the later value replaces the
    // earlier. The maps are sorted by name, so the order of properties within an item is lost,
    // while the order of items is kept.
    case DefinitionValue::Kind::List: {
        QVariantList items;
        for (const auto& item : value.items) {
            QVariantMap map;
            for (const auto& p : item.properties)
                map.insert(p.name, PlainValue(p.value));
            items.push_back(map);
        }
        return items;
    }
    }
    return {};
}

// Returns nullopt with `error` set when the value does not suit the property; `error` is left
// alone on success. The property is only inspected, not written: setting it is up to the caller.
std::optional<QVariant> ConvertDefinitionValue(const DefinitionValue& value, const QMetaProperty& property,
                                               QString& error)
{
    const QMetaType type = property.metaType();

    // Enums and flags come before the switch because their meta-type is normally that of the enum
    // itself, which none of the cases there names.
    if (property.isEnumType()) {
        const QMetaEnum metaEnum = property.enumerator();
        if (metaEnum.isFlag()) {
            if (value.kind != DefinitionValue::Kind::Set) {
                error = QStringLiteral("a set of [%1] expected, %2").arg(EnumKeys(metaEnum).join(QStringLiteral(", ")), Found(value));
                return std::nullopt;
            }
            // The names are combined bit by bit, so their order and repetitions do not matter, and
            // the empty set [] gives 0. A single unknown name rejects the whole set.
            qint64 bits = 0;
            for (const QString& name : value.set) {
                bool ok = false;
                const int bit = metaEnum.keyToValue(name.toLatin1().constData(), &ok);
                if (!ok) {
                    // Both texts go in through one arg call, which substitutes them in a single
                    // pass; chained calls would also replace a %2 that happened to stand in the
                    // name.
                    error = QStringLiteral("%1 is not one of [%2]").arg(name, EnumKeys(metaEnum).join(QStringLiteral(", ")));
                    return std::nullopt;
                }
                bits |= bit;
            }
            return EnumVariant(type, bits, error);
        }
        bool ok = false;
        // For any kind other than an identifier `ok` stays false, so the 0 is not used and the
        // value ends in the error below. In particular an enum cannot be given by its number. `ok`
        // is needed because keyToValue returns -1 for an unknown key, which could also be a real
        // enum value.
        const int v = value.kind == DefinitionValue::Kind::Identifier
                          ? metaEnum.keyToValue(value.text.toLatin1().constData(), &ok)
                          : 0;
        if (!ok) {
            error = QStringLiteral("one of %1 expected, %2").arg(EnumKeys(metaEnum).join(QStringLiteral(", ")), Found(value));
            return std::nullopt;
        }
        return EnumVariant(type, v, error);
    }

    switch (type.id()) {
    case QMetaType::Bool:
        if (const auto b = BooleanFrom(value))
            return QVariant(*b);
        error = QStringLiteral("True or False expected, %1").arg(Found(value));
        return std::nullopt;
    case QMetaType::Int: return IntegerOf<int>(value, error);
    case QMetaType::UInt: return IntegerOf<unsigned>(value, error);
    case QMetaType::Short: return IntegerOf<short>(value, error);
    case QMetaType::UShort: return IntegerOf<unsigned short>(value, error);
    case QMetaType::Long: return IntegerOf<long>(value, error);
    case QMetaType::ULong: return IntegerOf<unsigned long>(value, error);
    case QMetaType::LongLong: return IntegerOf<qlonglong>(value, error);
    case QMetaType::ULongLong: return IntegerOf<qulonglong>(value, error);
    case QMetaType::SChar: return IntegerOf<signed char>(value, error);
    case QMetaType::UChar: return IntegerOf<unsigned char>(value, error);
    // Whole numbers are accepted as well, so a definition may write 5 for 5.0. The reverse does
    // not hold: IntegerOf takes no fractional numbers.
    case QMetaType::Double:
    case QMetaType::Float: {
        double d;
        if (value.kind == DefinitionValue::Kind::Integer)
            d = double(value.integer);
        else if (value.kind == DefinitionValue::Kind::Number)
            d = value.number;
        else {
            error = QStringLiteral("a number expected, %1").arg(Found(value));
            return std::nullopt;
        }
        if (type.id() == QMetaType::Float)
            return QVariant(float(d));
        return QVariant(d);
    }
    // Only a quoted string suits; identifiers and numbers are not turned into text.
    case QMetaType::QString:
        if (value.kind == DefinitionValue::Kind::String)
            return QVariant(value.text);
        error = QStringLiteral("a string expected, %1").arg(Found(value));
        return std::nullopt;
    case QMetaType::QColor:
        if (const auto c = ColorFrom(value))
            return QVariant(*c);
        error = QStringLiteral("a colour name or $00BBGGRR expected, %1").arg(Found(value));
        return std::nullopt;
    case QMetaType::QStringList:
        if (value.kind == DefinitionValue::Kind::Set)
            return QVariant(value.set);
        error = QStringLiteral("a set of names expected, %1").arg(Found(value));
        return std::nullopt;
    // The kind is checked first because PlainValue accepts every kind and would return something
    // other than a list.
    case QMetaType::QVariantList:
        if (value.kind == DefinitionValue::Kind::List)
            return PlainValue(value);
        error = QStringLiteral("a list of items expected, %1").arg(Found(value));
        return std::nullopt;
    // A property of type QVariant takes whatever the definition holds, in the form PlainValue
    // gives it.
    case QMetaType::QVariant:
        return QVariant::fromValue(PlainValue(value));
    // Other types end in the error below, among them pointers to components, which the loader
    // treats as links and resolves by name.
    default:
        break;
    }
    error = QStringLiteral("properties of type %1 cannot be set from a definition").arg(QString::fromLatin1(type.name()));
    return std::nullopt;
}

// Sets one part of the font and leaves the others as they are. Each branch checks the value
// completely before it changes anything, so `font` is untouched when the result is false.
// Sub-property names are case-sensitive.
bool ApplyFontProperty(StoredFont& font, const QString& subProperty, const DefinitionValue& value, QString& error)
{
    using Kind = DefinitionValue::Kind;
    if (subProperty == QLatin1String("Name")) {
        if (value.kind != Kind::String || value.text.isEmpty()) {
            error = QStringLiteral("a font name expected, %1").arg(Found(value));
            return false;
        }
        font.font.setFamilies({value.text});
        return true;
    }
    if (subProperty == QLatin1String("Height")) {
        if (value.kind != Kind::Integer || value.integer == 0 || value.integer < -1000 || value.integer > 1000) {
            error = QStringLiteral("a non-zero pixel height expected, %1").arg(Found(value));
            return false;
        }
        // The sign is dropped: both -13 and 13 give 13 pixels. QFont holds either a pixel size or
        // a point size, so when both Height and Size are applied, the later call decides.
        font.font.setPixelSize(int(value.integer < 0 ? -value.integer : value.integer));
        return true;
    }
    if (subProperty == QLatin1String("Size")) {
        if (value.kind != Kind::Integer || value.integer <= 0 || value.integer > 1000) {
            error = QStringLiteral("a size in points expected, %1").arg(Found(value));
            return false;
        }
        font.font.setPointSize(int(value.integer));
        return true;
    }
    if (subProperty == QLatin1String("Style")) {
        if (value.kind != Kind::Set) {
            error = QStringLiteral("a set of fsBold, fsItalic, fsUnderline, fsStrikeOut expected, %1").arg(Found(value));
            return false;
        }
        // The set states the whole style, so a name left out switches its attribute off: [fsBold]
        // applied to an italic font leaves it bold and upright, and [] clears all four. The
        // results are collected first so that an unknown name leaves the font as it was.
        bool bold = false, italic = false, underline = false, strikeOut = false;
        for (const QString& s : value.set) {
            if (s == QLatin1String("fsBold")) bold = true;
            else if (s == QLatin1String("fsItalic")) italic = true;
            else if (s == QLatin1String("fsUnderline")) underline = true;
            else if (s == QLatin1String("fsStrikeOut")) strikeOut = true;
            else {
                error = QStringLiteral("%1 is not one of fsBold, fsItalic, fsUnderline, fsStrikeOut").arg(s);
                return false;
            }
        }
        font.font.setBold(bold);
        font.font.setItalic(italic);
        font.font.setUnderline(underline);
        font.font.setStrikeOut(strikeOut);
        return true;
    }
    if (subProperty == QLatin1String("Color")) {
        if (const auto c = ColorFrom(value)) {
            font.color = *c;
            return true;
        }
        error = QStringLiteral("a colour name or $00BBGGRR expected, %1").arg(Found(value));
        return false;
    }
    if (subProperty == QLatin1String("Charset")) {
        // Any code from 0 to 255 is stored, including those the table has no name for. The number
        // is only kept in the StoredFont; the QFont does not change.
        if (value.kind == Kind::Integer && value.integer >= 0 && value.integer <= 255) {
            font.charset = int(value.integer);
            return true;
        }
        if (value.kind == Kind::Identifier) {
            for (const auto& c : Charsets) {
                if (value.text == QLatin1String(c.name)) {
                    font.charset = c.code;
                    return true;
                }
            }
        }
        error = QStringLiteral("a character set such as DEFAULT_CHARSET expected, %1").arg(Found(value));
        return false;
    }
    if (subProperty == QLatin1String("Pitch")) {
        if (value.kind == Kind::Identifier) {
            // QFont knows only fixed pitch or not, so fpDefault and fpVariable have the same
            // effect.
            if (value.text == QLatin1String("fpDefault") || value.text == QLatin1String("fpVariable")) {
                font.font.setFixedPitch(false);
                return true;
            }
            if (value.text == QLatin1String("fpFixed")) {
                font.font.setFixedPitch(true);
                return true;
            }
        }
        error = QStringLiteral("fpDefault, fpFixed or fpVariable expected, %1").arg(Found(value));
        return false;
    }
    error = QStringLiteral("a font has no property %1").arg(subProperty);
    return false;
}

// Captures what the control shows at present, as a starting point on which ApplyFontProperty can
// change single parts. The caller names the palette role because controls draw their text with
// different ones, and passes the charset because a QFont carries none.
StoredFont StoredFontOf(const QWidget& control, QPalette::ColorRole textRole, int charset)
{
    StoredFont result;
    result.font = control.font();
    result.color = control.palette().color(textRole);
    result.charset = charset;
    return result;
}

// The counterpart of StoredFontOf; pass the same role to both, or the colour lands on another part
// of the control. The charset is not applied to the control, so a caller who needs it later must
// keep it.
void ApplyStoredFont(QWidget& control, const StoredFont& font, QPalette::ColorRole textRole)
{
    // Changing a copy of the control's palette preserves its other roles. setColor without a group
    // sets the role for the active, inactive and disabled states alike, so the text keeps this
    // colour when the control is disabled.
    QPalette own = control.palette();
    own.setColor(textRole, font.color);
    control.setPalette(own);
    control.setFont(font.font);
}

} // namespace velkaro
