// TField: one field object of the goods table, the base of TSmallintField, TStringField and
// TFloatField. A field object names a field of the table (FieldName); while the table is open
// it is bound to the file's field of that name (a stored field, FieldKind fkData) or to a place
// in each held record's calculated part (FieldKind fkCalculated).
//
// Reads address the table's current record; while the table calculates, the record being
// calculated; inside a HeldRecordScope, the record at that place of the window. Writes are
// allowed only while the table edits or inserts (a calculated field also while the table
// calculates) and go to the current record in memory; the file changes at post.
//
// The field object belongs to its owner (the window); it registers with its table through
// DataSet and leaves it when destroyed, closing the table if it is open.
#pragma once

#include "data/errors.h"
#include "data/storage/engine.h"

#include <QObject>
#include <QString>

#include <bitset>
#include <cstdint>

namespace velkaro {

class TTable;

class TField : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("data/table.h")
    Q_PROPERTY(QString FieldName READ fieldName WRITE setFieldName)
    Q_PROPERTY(TFieldKind FieldKind READ fieldKind WRITE setFieldKind)
    Q_PROPERTY(QString DisplayLabel READ storedDisplayLabel WRITE setDisplayLabel)
    Q_PROPERTY(int DisplayWidth READ displayWidth WRITE setDisplayWidth)
    Q_PROPERTY(TAlignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool Required READ required WRITE setRequired)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(velkaro::TTable* DataSet READ dataSet WRITE setDataSet)

public:
    enum TFieldKind { fkData, fkCalculated };
    Q_ENUM(TFieldKind)
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    ~TField() override;

    // Settings.
    const QString& fieldName() const { return fieldName_; }
    void setFieldName(const QString& name);
    TFieldKind fieldKind() const { return fieldKind_; }
    void setFieldKind(TFieldKind kind);
    bool isCalculated() const { return fieldKind_ == fkCalculated; }
    // The label of the grid's column and the field's name in messages: the FieldName unless
    // a DisplayLabel is set.
    QString displayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
    const QString& storedDisplayLabel() const { return displayLabel_; }
    void setDisplayLabel(const QString& label) { displayLabel_ = label; }
    // In characters; the kind's default (10 for numbers, Size for text) unless set.
    int displayWidth() const { return displayWidth_ > 0 ? displayWidth_ : defaultDisplayWidth(); }
    void setDisplayWidth(int width) { displayWidth_ = width; }
    TAlignment alignment() const { return alignment_; }
    void setAlignment(TAlignment alignment) { alignment_ = alignment; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value) { readOnly_ = value; }
    bool required() const { return required_; }
    void setRequired(bool value) { required_ = value; }
    bool visible() const { return visible_; }
    void setVisible(bool value) { visible_ = value; }
    // Characters of a text field; 0 for the numeric fields (no length limit for an editor).
    int size() const { return size_; }
    void setSize(int size);

    TTable* dataSet() const { return table_; }
    void setDataSet(TTable* table);
    // A window definition writes a field object inside its table: that table becomes its
    // DataSet. Raises EDatabaseError when `parent` is not a table.
    Q_INVOKABLE void setParentComponent(QObject* parent);

    // Values. A null value reads as 0 or as empty text.
    bool isNull() const;
    virtual double asFloat() const;
    virtual std::int32_t asInteger() const;
    virtual QString asString() const;
    virtual void setAsFloat(double value);
    virtual void setAsInteger(std::int32_t value);
    virtual void setAsString(const QString& value);
    // Makes the value null.
    void clear();

    // Text (for the grid and its cell editor). A refused text raises and changes nothing.
    virtual QString displayText() const;
    virtual QString editText() const { return displayText(); }
    virtual void setText(const QString& text) { setAsString(text); }
    // Whether the cell editor admits a typed character.
    virtual bool acceptsCharacter(char32_t character) const;

    // Whether the user may change the field: a stored, writable field of a modifiable table.
    bool canModify() const;

    // Binding, done by the table when it opens.
    virtual bool suitsType(storage::FieldType type) const = 0;
    // The name of the field object's type in the type-mismatch message ("SmallInt", ...).
    virtual QString typeName() const = 0;
    int fieldNumber() const { return fieldNumber_; }
    int calculatedSlot() const { return calculatedSlot_; }

protected:
    explicit TField(QObject* parent);

    virtual int defaultDisplayWidth() const { return 10; }

    storage::FieldValue readValue() const;
    void writeValue(const storage::FieldValue& value);
    // "Cannot access field '%s' as type %s".
    [[noreturn]] void throwAccessError(const char* asType) const;

    // The valid-character set, fixed by each kind of field object when it is created.
    std::bitset<256> validCharacters_;

private:
    friend class TTable;
    void bind(int fieldNumber, int calculatedSlot)
    {
        fieldNumber_ = fieldNumber;
        calculatedSlot_ = calculatedSlot;
    }
    void forgetDataSet() { table_ = nullptr; }

    QString fieldName_;
    TFieldKind fieldKind_ = fkData;
    QString displayLabel_;
    int displayWidth_ = 0;
    TAlignment alignment_ = taLeftJustify;
    bool readOnly_ = false;
    bool required_ = false;
    bool visible_ = true;
    int size_ = 0;
    TTable* table_ = nullptr;
    int fieldNumber_ = 0;
    int calculatedSlot_ = -1;
};

} // namespace velkaro
