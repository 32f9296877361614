/*
 * Keeps one grid column's settings and works out what to show where none is set: the bound field
 * answers first, then a fixed fallback. Setters emit layoutChanged only when the stored value
 * really changes.
 */
#include "ui/grid_column.h"

#include <algorithm>

namespace velkaro {

TColumn::TColumn(QObject* parent) : QObject(parent) {}

void TColumn::setFieldName(const QString& name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    field_ = nullptr; // bound again by the grid
    emit layoutChanged();
}

void TColumn::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit layoutChanged();
}

QString TColumn::titleText() const
{
    // An empty title counts as not set.
    if (!title_.isEmpty())
        return title_;
    if (const TField* f = field())
        return f->displayLabel();
    return fieldName_;
}

void TColumn::setWidth(int width)
{
    // Clamped before the comparison, so -5 on a column already 0 wide emits nothing.
    width = std::max(0, width);
    if (width == width_)
        return;
    width_ = width;
    emit layoutChanged();
}

void TColumn::setVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    emit layoutChanged();
}

TField::TAlignment TColumn::alignment() const
{
    const TField* f = field();
    return f ? f->alignment() : TField::taLeftJustify;
}

int TColumn::displayWidth() const
{
    const TField* f = field();
    return f ? f->displayWidth() : 10;
}

} // namespace velkaro
