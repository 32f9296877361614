// The program's compiled-in resources: the window definition "TFORM1", the icon "MAINICON",
// the navigator images DBN_FIRST..DBN_REFRESH and the grid's indicator images DBGARROW, DBEDIT
// and DBINSERT. Each lives under the stable path ":/velkaro/<name>".
//
// The images need a QGuiApplication; the definition text does not. Every function registers
// the resources first, so callers never need Q_INIT_RESOURCE themselves.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace velkaro::resources {

// Makes the resources reachable (idempotent); the functions below call it.
void EnsureRegistered();

// ":/velkaro/<name>".
QString ResourcePath(const QString& name);

// The raw bytes of a resource; empty when there is none of that name.
QByteArray ResourceData(const QString& name);

// The ten navigator image names in button order, DBN_FIRST first.
const QStringList& NavigatorImageNames();
// The three indicator image names: DBGARROW, DBEDIT, DBINSERT.
const QStringList& IndicatorImageNames();

// One half of a navigator image pair: the left (normal) image when `enabled`, else the right
// (disabled) one, with every pixel of the pair's bottom-left colour made transparent.
// A null pixmap when there is no such image.
QPixmap NavigatorImage(const QString& name, bool enabled);

// An indicator image, its bottom-left colour transparent. Null when there is none.
QPixmap IndicatorImage(const QString& name);

// The program icon MAINICON (32 x 32).
QIcon ProgramIcon();

} // namespace velkaro::resources
