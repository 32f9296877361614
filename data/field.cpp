/*
 * Holds what is common to field objects: their place in a table, the properties that are fixed
 * while it is open, and the path of a value. Reads and writes go through readValue and writeValue
 * to the table, which keeps the data. The typed conversions here all refuse by throwing.
 */
#include "data/field.h"

#include "data/dataset_messages.h"
#include "data/table.h"

namespace velkaro {

TField::TField(QObject* parent) : QObject(parent) {}

TField::~TField()
{
    if (table_) {
        TTable* table = table_;
        // Cleared first, so a view that reads this field during the close gets a default value and
        // does not reach the table.
        table_ = nullptr;
        // A table cannot stay open with one of its field objects gone.
        try {
            table->close();
        } catch (...) {
            // A view failing on the notice must not stop the destruction.
        }
        table->removeField(this);
    }
}

void TField::setFieldName(const QString& name)
{
    if (name == fieldName_)
        return;
    // The check precedes the assignment, so a refusal leaves the old name. Setting the same name
    // again is accepted even on an open table.
    if (table_)
        table_->checkInactive();
    fieldName_ = name;
}

void TField::setFieldKind(TFieldKind kind)
{
    if (kind == fieldKind_)
        return;
    if (table_)
        table_->checkInactive();
    fieldKind_ = kind;
}

void TField::setSize(int size)
{
    if (size == size_)
        return;
    if (table_)
        table_->checkInactive();
    size_ = size;
}

void TField::setDataSet(TTable* table)
{
    if (table == table_)
        return;
    // Both tables are checked before either is touched, so a refusal leaves the field where it
    // was. A null table just detaches it.
    if (table_)
        table_->checkInactive();
    if (table)
        table->checkInactive();
    if (table_)
        table_->removeField(this);
    table_ = table;
    if (table_)
        table_->addField(this);
}

void TField::setParentComponent(QObject* parent)
{
    // The cast gives null for a null parent as well as for an object of another class, so both are
    // refused.
    auto* table = qobject_cast<TTable*>(parent);
    if (!table)
        throw EDatabaseError(QStringLiteral("Field '%1' can only be placed inside a table").arg(fieldName_.isEmpty() ? objectName() : fieldName_));
    setDataSet(table);
}

storage::FieldValue TField::readValue() const
{
    if (!table_)
        return storage::FieldValue{};
    return table_->fieldValue(*this);
}

void TField::writeValue(const storage::FieldValue& value)
{
    if (!table_)
        throw EDatabaseError(messages::NoDataSet.arg(displayLabel()));
    // Read-only stops the user's changes but not the value calculation, which has to fill such
    // fields while the table is in dsCalcFields.
    if (readOnly_ && table_->state() != dsCalcFields)
        throw EDatabaseError(messages::FieldReadOnly.arg(displayLabel()));
    table_->setFieldValue(*this, value);
}

void TField::throwAccessError(const char* asType) const
{
    throw EDatabaseError(messages::AccessAsType.arg(displayLabel(), QLatin1String(asType)));
}

bool TField::isNull() const
{
    return readValue().blank;
}

// No return is needed, since throwAccessError always throws; the same holds for the other getters.
double TField::asFloat() const
{
    throwAccessError("Float");
}

std::int32_t TField::asInteger() const
{
    throwAccessError("Integer");
}

QString TField::asString() const
{
    throwAccessError("String");
}

void TField::setAsFloat(double)
{
    throwAccessError("Float");
}

void TField::setAsInteger(std::int32_t)
{
    throwAccessError("Integer");
}

void TField::setAsString(const QString&)
{
    throwAccessError("String");
}

void TField::clear()
{
    writeValue(storage::FieldValue{});
}

QString TField::displayText() const
{
    return asString();
}

bool TField::acceptsCharacter(char32_t character) const
{
    // The size is compared first because a char32_t can lie far beyond the set; such a character
    // is refused without being looked up.
    return character < validCharacters_.size() && validCharacters_.test(character);
}

bool TField::canModify() const
{
    // Stricter than writeValue: a read-only field answers false even during the value calculation.
    return fieldKind_ == fkData && !readOnly_ && table_ && table_->canModify();
}

} // namespace velkaro
