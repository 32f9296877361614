// Turning the values written in a window definition into the values of Qt properties.
//
// What a definition value becomes depends on the type of the property it is written to:
//   integer types        an integer, checked against the type's range
//   double, float        an integer or a decimal number
//   bool                 True or False
//   QString              a string
//   QColor               a colour name (clRed, the system colours clBtnFace, clWindow, ...,
//                        taken from the application palette) or an integer $00BBGGRR
//   enum (Q_ENUM)        one of the enum's names
//   flags (Q_FLAG)       a set of the flag names
//   QStringList          a set of names
//   QVariantList         a list of items; each item a QVariantMap from property name to its
//                        plain value (see PlainValue)
//   QVariant             the plain value
// Properties of type StoredFont take dotted sub-properties: Font.Name, Font.Height, ...
// (the loader then has the font drawn in a face that fits it: FitFontFace, font_faces.h).
#pragma once

#include "ui/form_definition.h"

#include <QColor>
#include <QFont>
#include <QMetaProperty>
#include <QMetaType>
#include <QPalette>
#include <QVariant>

#include <optional>

class QWidget;

namespace velkaro {

// A component's font as a definition stores it: the font itself and its text colour.
//   Name     the family                          Size    the size in points
//   Height   the character height in pixels: negative as stored (-11 is an 11-pixel character
//            height), positive taken as the same pixel size
//   Style    a set of fsBold, fsItalic, fsUnderline, fsStrikeOut
//   Color    the text colour                     Charset DEFAULT_CHARSET or another *_CHARSET
//   Pitch    fpDefault, fpFixed, fpVariable      name or a number 0..255; Qt text is Unicode,
//                                                so it is kept only for reading back
struct StoredFont {
    QFont font;
    QColor color = Qt::black;
    int charset = 1; // DEFAULT_CHARSET

    friend bool operator==(const StoredFont& a, const StoredFont& b)
    {
        return a.font == b.font && a.color == b.color && a.charset == b.charset;
    }
};

// A control's font as a StoredFont: its font, the colour of the palette role `textRole` it
// draws its text in, and `charset`.
StoredFont StoredFontOf(const QWidget& control, QPalette::ColorRole textRole, int charset);
// Gives `control` the font of `font` and its colour for the palette role `textRole` (the
// charset is the caller's to keep).
void ApplyStoredFont(QWidget& control, const StoredFont& font, QPalette::ColorRole textRole);

// A colour by its definition name: the sixteen standard colours (clBlack ... clWhite) and the
// system colours (clBtnFace, clWindow, clWindowText, clHighlight, ...) from `palette`.
std::optional<QColor> ColorFromName(const QString& name, const QPalette& palette);

// The value converted for `property`; std::nullopt with `error` set (a sentence such as
// "True or False expected, found the string 'x'") when it does not fit.
// Not for properties that link to a component (pointers) or for StoredFont.
std::optional<QVariant> ConvertDefinitionValue(const DefinitionValue& value, const QMetaProperty& property,
                                               QString& error);

// Applies one sub-property (the part after the dot, e.g. "Height") to `font`. False with
// `error` set when the name is unknown or the value does not fit.
bool ApplyFontProperty(StoredFont& font, const QString& subProperty, const DefinitionValue& value, QString& error);

// The value with no target type: integer to qlonglong, number to double, string to QString,
// True/False to bool, other identifiers to QString, set to QStringList, list to QVariantList of
// QVariantMap.
QVariant PlainValue(const DefinitionValue& value);

} // namespace velkaro

Q_DECLARE_METATYPE(velkaro::StoredFont)
