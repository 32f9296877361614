// TFloatField: a field object for an 8-byte IEEE 754 double (Kolicina, Cena, and the
// calculated Vrednost). It binds to a number or currency field of the file, shows its value
// through DisplayFormat (or the general form when none is set) and reads typed text with
// ReadDecimalNumber in the number format settings of the moment. The characters it admits are
// fixed when it is created: "+", "-", digits, "E", "e" and the decimal separator in force then
// (kept for the whole run, also when the settings change later).
#pragma once

#include "data/field.h"

namespace velkaro {

class TFloatField : public TField {
    Q_OBJECT
    Q_PROPERTY(QString DisplayFormat READ displayFormat WRITE setDisplayFormat)
    Q_PROPERTY(QString EditFormat READ editFormat WRITE setEditFormat)
    Q_PROPERTY(int Precision READ precision WRITE setPrecision)
    Q_PROPERTY(bool Currency READ currency WRITE setCurrency)
    Q_PROPERTY(double MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)

public:
    Q_INVOKABLE explicit TFloatField(QObject* parent = nullptr);

    const QString& displayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& format) { displayFormat_ = format; }
    // Empty: the edit text uses DisplayFormat.
    const QString& editFormat() const { return editFormat_; }
    void setEditFormat(const QString& format) { editFormat_ = format; }
    // Significant digits of a value shown without a pattern; the general form always uses 15.
    int precision() const { return precision_; }
    void setPrecision(int value) { precision_ = value; }
    bool currency() const { return currency_; }
    void setCurrency(bool value) { currency_ = value; }
    // Both 0: no range limit.
    double minValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value) { maxValue_ = value; }

    double asFloat() const override;
    std::int32_t asInteger() const override;
    QString asString() const override;
    void setAsFloat(double value) override;
    void setAsInteger(std::int32_t value) override { setAsFloat(value); }
    // Empty text makes the value null; other text must read as a decimal number (EOverflow
    // beyond the double's range).
    void setAsString(const QString& text) override;

    QString displayText() const override;
    QString editText() const override;
    bool acceptsCharacter(char32_t character) const override;

    bool suitsType(storage::FieldType type) const override;
    QString typeName() const override { return QStringLiteral("Float"); }

private:
    // The decimal separator of creation time; it may lie outside the 256 codes of the set.
    char32_t creationSeparator_ = U'.';
    QString displayFormat_;
    QString editFormat_;
    int precision_ = 15;
    bool currency_ = false;
    double minValue_ = 0.0;
    double maxValue_ = 0.0;
};

} // namespace velkaro
