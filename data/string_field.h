// TStringField: a field object for text of at most Size characters (Naziv, Jed_mere). It binds
// to an alpha field of the file of any width. Written text is composed (Unicode NFC), cut at a
// NUL and to Size characters (characters, not bytes) and converted through the engine into the
// table's code page, a character the code page cannot hold becoming "?"; no blanks are trimmed
// or added. Read text comes back up to its first NUL. While the table is open the cell editor
// is told to refuse characters its code page cannot hold (the editor then beeps).
#pragma once

#include "data/field.h"

namespace velkaro {

class TStringField : public TField {
    Q_OBJECT
    Q_PROPERTY(bool Transliterate READ transliterate WRITE setTransliterate)

public:
    Q_INVOKABLE explicit TStringField(QObject* parent = nullptr);

    bool transliterate() const { return transliterate_; }
    void setTransliterate(bool value) { transliterate_ = value; }

    QString asString() const override;
    void setAsString(const QString& text) override;

    bool acceptsCharacter(char32_t character) const override;

    bool suitsType(storage::FieldType type) const override;
    QString typeName() const override { return QStringLiteral("String"); }

protected:
    int defaultDisplayWidth() const override { return size(); }

private:
    bool transliterate_ = true;
};

} // namespace velkaro
