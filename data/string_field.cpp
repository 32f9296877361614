#include "data/string_field.h"

#include "data/table.h"

namespace velkaro {

TStringField::TStringField(QObject* parent) : TField(parent)
{
    setSize(20);
    validCharacters_.set();
}

bool TStringField::suitsType(storage::FieldType type) const
{
    return type == storage::FieldType::Alpha;
}

QString TStringField::asString() const
{
    const storage::FieldValue value = readValue();
    if (value.blank)
        return QString();
    const std::size_t end = value.text.find('\0');
    return QString::fromStdString(end == std::string::npos ? value.text : value.text.substr(0, end));
}

void TStringField::setAsString(const QString& text)
{
    // Composed first, so that a letter typed or pasted as a base letter with a combining mark
    // ("c" + U+030C) is the one character the code page holds ("č") and counts once. Then cut
    // at a NUL and to Size characters (a character outside the basic plane counts once).
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString kept;
    int characters = 0;
    for (int i = 0; i < composed.size() && characters < size(); ++i, ++characters) {
        const QChar c = composed.at(i);
        if (c.isNull())
            break;
        kept.append(c);
        if (c.isHighSurrogate() && i + 1 < composed.size() && composed.at(i + 1).isLowSurrogate())
            kept.append(composed.at(++i));
    }
    std::string utf8 = kept.toStdString();
    if (transliterate_ && dataSet())
        utf8 = dataSet()->storableText(utf8);
    storage::FieldValue value;
    value.blank = false;
    value.text = std::move(utf8);
    writeValue(value);
}

bool TStringField::acceptsCharacter(char32_t character) const
{
    return !dataSet() || dataSet()->canHoldCharacter(character);
}

} // namespace velkaro
