/*
 * Applies the label's caption, font, colours and visibility settings to the underlying QLabel. The
 * setters record whether a font or colour is the label's own, and applyOwnColours turns the
 * recorded colours into a palette. Changes of caption or font end in adjustToCaption, which waits
 * while loading_ is set, so loaded() must follow beginLoading() for sizing to resume.
 */
#include "ui/label.h"

#include <QEvent>
#include <QFontMetrics>

namespace velkaro {

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
    setMargin(0);
    setIndent(0);
    setAutoFillBackground(true); // opaque
}

void TLabel::setCaption(const QString& caption)
{
    setText(caption);
    adjustToCaption();
}

StoredFont TLabel::storedFont() const
{
    return StoredFontOf(*this, QPalette::WindowText, charset_);
}

void TLabel::setStoredFont(const StoredFont& font)
{
    parentFont_ = false;
    charset_ = font.charset;
    fontColor_ = font.color;
    applyOwnColours();
    setFont(font.font);
    adjustToCaption();
}

void TLabel::setParentFont(bool value)
{
    // False only clears the flag: the font and colour in effect stay as they are.
    parentFont_ = value;
    if (value) {
        // An empty font and no colour of its own: both follow the parent again.
        fontColor_.reset();
        applyOwnColours();
        setFont(QFont());
        adjustToCaption();
    }
}

QColor TLabel::color() const
{
    return palette().color(QPalette::Window);
}

void TLabel::setColor(const QColor& color)
{
    parentColor_ = false;
    color_ = color;
    applyOwnColours();
}

void TLabel::setParentColor(bool value)
{
    parentColor_ = value;
    if (value) {
        color_.reset();
        applyOwnColours();
    }
}

void TLabel::applyOwnColours()
{
    // Starting from an empty palette is what lets a reset colour fall back to the parent's;
    // editing the current palette would keep the old one set.
    QPalette own; // resolves nothing: every role not set below comes from the parent
    if (fontColor_)
        own.setColor(QPalette::WindowText, *fontColor_);
    if (color_)
        own.setColor(QPalette::Window, *color_);
    setPalette(own);
}

void TLabel::setAutoSize(bool value)
{
    autoSize_ = value;
    adjustToCaption();
}

void TLabel::setTextAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    const Qt::Alignment horizontal = alignment == taRightJustify ? Qt::AlignRight
                                     : alignment == taCenter     ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
    setAlignment(horizontal | Qt::AlignTop);
}

void TLabel::setVisibleSetting(bool value)
{
    // Kept apart from isVisible(), which is also false while a parent is hidden.
    visibleSetting_ = value;
    setVisible(value);
}

void TLabel::loaded()
{
    loading_ = false;
    adjustToCaption();
}

void TLabel::adjustToCaption()
{
    if (!autoSize_ || loading_)
        return;
    const QFontMetrics metrics(font());
    const QRect bounds = metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextExpandTabs, text());
    // The height comes from the font alone, so it does not vary with the caption's letters.
    resize(bounds.width(), metrics.height());
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Also catches a font inherited from the parent, which no setter here sees.
    if (event->type() == QEvent::FontChange)
        adjustToCaption();
}

} // namespace velkaro
