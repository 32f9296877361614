// TSmallintField: a field object for a signed 16-bit integer (the goods table's Sifra). It
// binds to a short, long or auto-increment field of the file, shows its value as a plain
// decimal integer and reads typed text with ReadInteger, refusing values outside -32768 to
// 32767 (or MinValue to MaxValue when either is set).
#pragma once

#include "data/field.h"

namespace velkaro {

class TSmallintField : public TField {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)

public:
    Q_INVOKABLE explicit TSmallintField(QObject* parent = nullptr);

    int minValue() const { return minValue_; }
    void setMinValue(int value) { minValue_ = value; }
    int maxValue() const { return maxValue_; }
    void setMaxValue(int value) { maxValue_ = value; }

    double asFloat() const override;
    std::int32_t asInteger() const override;
    QString asString() const override;
    void setAsFloat(double value) override;
    // Refused with the range message unless the value lies in the allowed range.
    void setAsInteger(std::int32_t value) override;
    // Empty text makes the value null; other text must read as an integer.
    void setAsString(const QString& text) override;

    bool suitsType(storage::FieldType type) const override;
    QString typeName() const override { return QStringLiteral("SmallInt"); }

private:
    [[noreturn]] void throwRangeError(double value) const;

    int minValue_ = 0;
    int maxValue_ = 0;
};

} // namespace velkaro
