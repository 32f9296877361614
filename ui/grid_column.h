// TColumn: one data column of the grid (TDBGrid). It names the field it shows (FieldName) and
// may carry settings of its own; every setting it does not carry comes from its field: the
// title text (the field's display label), the alignment and the display width from which the
// grid computes the column's pixel width.
//
// Columns belong to their grid (QObject parent). The field is looked up by name whenever the
// grid's table opens and is held weakly, so a field object that goes away leaves the column
// without a field rather than with a dangling pointer.
#pragma once

#include "data/field.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace velkaro {

class TColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName WRITE setFieldName)
    Q_PROPERTY(QString Title READ storedTitle WRITE setTitle)
    Q_PROPERTY(int Width READ storedWidth WRITE setWidth)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)

public:
    Q_INVOKABLE explicit TColumn(QObject* parent = nullptr);

    const QString& fieldName() const { return fieldName_; }
    void setFieldName(const QString& name);

    // The title as stored; empty means "the field's display label".
    const QString& storedTitle() const { return title_; }
    void setTitle(const QString& title);
    // The text the title cell shows.
    QString titleText() const;

    // A width of the column's own in pixels (stored, or set by the user dragging the column's
    // edge); 0 means the grid computes it from the field's display width.
    int storedWidth() const { return width_; }
    void setWidth(int width);
    bool hasOwnWidth() const { return width_ > 0; }

    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value) { readOnly_ = value; }
    bool visible() const { return visible_; }
    void setVisible(bool value);

    // The bound field, or null while the table is closed or has no field of that name.
    TField* field() const { return field_.data(); }
    void setField(TField* field) { field_ = field; }

    // Taken from the field; without one a column is left-aligned and 10 characters wide.
    TField::TAlignment alignment() const;
    int displayWidth() const;

signals:
    // A setting that changes the grid's layout changed.
    void layoutChanged();

private:
    QString fieldName_;
    QString title_;
    int width_ = 0;
    bool readOnly_ = false;
    bool visible_ = true;
    QPointer<TField> field_;
};

} // namespace velkaro
