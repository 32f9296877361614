// TLabel: a one-line text label, the window's heading. A QLabel showing its Caption as plain
// text, opaque on its parent's colour unless given one, with its own font or its parent's.
// With AutoSize (the default) it takes exactly the size of its caption in its font, measured
// as one line with tabs expanded, keeping its left and top edges; it does so once loaded and
// again whenever its caption or font changes.
#pragma once

#include "ui/form_loader_values.h"

#include <QColor>
#include <QLabel>

#include <optional>

namespace velkaro {

class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(velkaro::StoredFont Font READ storedFont WRITE setStoredFont)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool Transparent READ transparent WRITE setTransparent)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(TAlignment Alignment READ textAlignment WRITE setTextAlignment)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool Visible READ isVisibleSetting WRITE setVisibleSetting)

public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    explicit TLabel(QWidget* parent = nullptr);

    int left() const { return x(); }
    void setLeft(int value) { move(value, y()); }
    int top() const { return y(); }
    void setTop(int value) { move(x(), value); }
    void setWidth(int value) { resize(value, height()); }
    void setHeight(int value) { resize(width(), value); }

    QString caption() const { return text(); }
    void setCaption(const QString& caption);

    // The font and its colour; setting them clears ParentFont.
    StoredFont storedFont() const;
    void setStoredFont(const StoredFont& font);
    bool parentFont() const { return parentFont_; }
    void setParentFont(bool value);

    // The background; setting it clears ParentColor.
    QColor color() const;
    void setColor(const QColor& color);
    bool parentColor() const { return parentColor_; }
    void setParentColor(bool value);
    bool transparent() const { return !autoFillBackground(); }
    void setTransparent(bool value) { setAutoFillBackground(!value); }

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool value);
    TAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TAlignment alignment);
    bool isVisibleSetting() const { return visibleSetting_; }
    void setVisibleSetting(bool value);

    // Loading protocol of the window definition: no sizing until loaded.
    Q_INVOKABLE void beginLoading() { loading_ = true; }
    Q_INVOKABLE void loaded();

    // Sizes the label to its caption when AutoSize is on.
    void adjustToCaption();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The palette of the label's own colours only; every other colour follows the parent.
    void applyOwnColours();

    std::optional<QColor> fontColor_; // unset while ParentFont
    std::optional<QColor> color_;     // unset while ParentColor
    bool loading_ = false;
    bool autoSize_ = true;
    bool parentFont_ = true;
    bool parentColor_ = true;
    bool visibleSetting_ = true;
    TAlignment alignment_ = taLeftJustify;
    int charset_ = 1;
};

} // namespace velkaro
