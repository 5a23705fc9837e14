// Painting of the Qt widgets behind the simple controls.
#include <vcl/vcl_p.h>

#include <QKeyEvent>
#include <QPainter>
#include <QSizeGrip>

namespace vcl::detail {

void LabelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
}

// Until a picture is loaded the pixmap is null and nothing is drawn.
void ImageWidget::paintEvent(QPaintEvent*)
{
    if (pixmap.isNull())
        return;
    QPainter p(this);
    // Stretch may be set after the picture (a layout lists it later).
    if (control ? static_cast<bool>(static_cast<TImage*>(control)->Stretch) : stretch)
        p.drawPixmap(rect(), pixmap);
    else
        p.drawPixmap(0, 0, pixmap);
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : PressWidget(parent), grip(new QSizeGrip(this))
{
    // No layout manages the grip, so it gets its size here; both places that move it count back
    // from that size.
    grip->resize(grip->sizeHint());
}

void StatusBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(ToQColor(clGray));
    p.drawLine(0, 0, width() - 1, 0);
    if (!text.isEmpty()) {
        p.setPen(palette().windowText().color());  // the font's colour, not the line's
        p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

void StatusBarWidget::resizeEvent(QResizeEvent*)
{
    grip->move(width() - grip->width(), height() - grip->height());
}

void PanelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    // Draws one frame a pixel wide and shrinks r by that pixel, so the next bevel and the caption
    // fall inside it. bvNone returns before the shrinking and takes no room; bvSpace takes the
    // pixel but draws nothing. With two drawn bevels a panel of 185 by 41 leaves 181 by 37 for the
    // caption.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        if (cut != bvSpace) {
            const QColor light = ToQColor(clWhite), dark = ToQColor(clGray);
            // Light comes from the top left: a raised edge is white there and gray at the bottom
            // right, and any other drawn cut is the reverse.
            const QColor tl = cut == bvRaised ? light : dark, br = cut == bvRaised ? dark : light;
            p.setPen(tl);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(br);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
        r.adjust(1, 1, -1, -1);
    };
    if (panel) {
        // Outer before inner: each call works on the rectangle the one before has left.
        bevel(panel->BevelOuter);
        bevel(panel->BevelInner);
        if (!panel->Caption.empty()) {
            p.setPen(ToQColor(panel->Font->Color));
            p.drawText(r, Qt::AlignCenter, Q(panel->Caption));
        }
    }
}

// An ignored key is offered by Qt to the parent widgets, so Return can reach the form's window and
// click its default button there. Passing it to the base class would put a line break in the text
// instead.
void MemoWidget::keyPressEvent(QKeyEvent* e)
{
    if (!wantReturns && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

}  // namespace vcl::detail
