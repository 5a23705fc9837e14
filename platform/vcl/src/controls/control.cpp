// TControl: geometry, parent, colour, font and alignment over a Qt widget.
#include <vcl/vcl_p.h>

#include <display/x11_position.h>

#include <algorithm>

using namespace vcl::detail;

// Keeps a control's geometry, parent, colour and font in its own fields and copies them to a Qt
// widget once AttachWidget has supplied one; without a widget the setters here just record the
// state. Parents and children point at each other through parent_ and children_, and changes run
// down that tree. Colour and font travel through ApplyColor and ApplyFont. Layout travels through
// Realign, which calls SetBounds on aligned children, and a child whose size changes realigns its
// own.
TControl::TControl(TComponent* owner) : TComponent(owner), d_(std::make_unique<Private>()) {}

QWidget* TControl::Widget() const
{
    return d_->widget;
}
QWidget* TControl::ContainerWidget() const
{
    return d_->widget;
}

TControl::~TControl()
{
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    // Children are detached, not deleted, so none is left pointing at this control.
    for (TControl* c : children_)
        c->parent_ = nullptr;
    if (d_->widget) {
        // The link is cut before the delete, so widget code that runs during it finds a null
        // control instead of one half destroyed.
        if (auto* link = dynamic_cast<ControlLink*>(d_->widget.data()))
            link->control = nullptr;
        delete d_->widget.data();
    }
}

void TControl::AttachWidget(QWidget* w)
{
    d_->widget = w;
    if (auto* link = dynamic_cast<ControlLink*>(w))
        link->control = this;
    // A new widget has Qt's own font and palette, so the values already held are pushed to it.
    // Bounds are not, so they must be set after attaching.
    ApplyFont();
    ApplyColor();
}

TForm* TControl::ParentForm()
{
    TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    // Null when the topmost control is not a form, so callers must check.
    return dynamic_cast<TForm*>(c);
}

namespace {
// The widget where Qt can place it.
void PlaceWidget(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(ClampPosition(left), ClampPosition(top), ClampSize(width), ClampSize(height));
}
}  // namespace

void TControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // Compared before the fields are overwritten, and after negative sizes have become 0.
    const bool resized = width != GetWidth() || height != GetHeight();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (d_->widget)
        PlaceWidget(d_->widget, left, top, width, height);
    BoundsChanged();
    // A mere move needs no new layout, as the children's places are relative to this control.
    if (resized)
        Realign();
}

void TControl::SetParent(TControl* parent)
{
    if (parent == parent_)
        return;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    if (d_->widget) {
        d_->widget->setParent(parent_ ? parent_->ContainerWidget() : nullptr);
        PlaceWidget(d_->widget, GetLeft(), GetTop(), GetWidth(), GetHeight());
        // Qt hides a widget when its parent changes, so visibility is set again. Without a parent
        // it stays hidden, or it would appear as a window of its own.
        d_->widget->setVisible(visible_ && parent_);
    }
    InheritFromParent();
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::InheritFromParent()
{
    if (!parent_)
        return;
    if (ParentFont && !ownFont_) {
        font_ = parent_->font_;
        ApplyFont();
    }
    ApplyColor();
}

void TControl::SetVisible(bool v)
{
    visible_ = v;
    if (d_->widget && parent_)
        d_->widget->setVisible(v);
}

void TControl::SetColor(TColor c)
{
    color_ = c;
    // Cleared before ApplyColor, since EffectiveColor would otherwise still answer with the
    // parent's colour.
    ParentColor = false;
    ApplyColor();
}

void TControl::ApplyColor()
{
    if (d_->widget) {
        QPalette pal = d_->widget->palette();
        pal.setColor(QPalette::Window, ToQColor(EffectiveColor()));
        d_->widget->setPalette(pal);
        d_->widget->setAutoFillBackground(true);
        d_->widget->update();
    }
    // The walk stops at a child with its own colour, since nothing below it through that child can
    // depend on this one.
    for (TControl* c : children_)
        if (c->ParentColor)
            c->ApplyColor();
}

TColor TControl::EffectiveColor() const
{
    if (ParentColor && parent_)
        return parent_->EffectiveColor();
    return color_;
}

void TControl::FontChanged()
{
    ownFont_ = true;
    ParentFont = false;
    ApplyFont();
}

void TControl::ApplyFont()
{
    if (d_->widget) {
        d_->widget->setFont(ToQFont(font_));
        QPalette pal = d_->widget->palette();
        pal.setColor(QPalette::WindowText, ToQColor(font_.Color));
        pal.setColor(QPalette::Text, ToQColor(font_.Color));
        pal.setColor(QPalette::ButtonText, ToQColor(font_.Color));
        d_->widget->setPalette(pal);
    }
    for (TControl* c : children_)
        if (c->ParentFont && !c->ownFont_) {
            // Fonts are copied down into each following child, whereas colours are looked up
            // through the parents when needed.
            c->font_ = font_;
            c->ApplyFont();
        }
}

void TControl::SetAlign(TAlign a)
{
    align_ = a;
    // Done for alNone too, so that the siblings take up the room this control gives back.
    if (parent_)
        parent_->Realign();
}

void TControl::Realign()
{
    // The edges of the room left move by whole control sizes, which add
    // up past int.
    long long l = 0, t = 0, r = GetClientWidth(), b = GetClientHeight();
    auto place = [](TControl* c, long long x, long long y, long long w, long long h) {
        // An overfull parent can leave negative room, say 50 high with 60 taken; SetBounds turns
        // the -10 into 0.
        c->SetBounds(ClampInt(x), ClampInt(y), ClampInt(w), ClampInt(h));
    };
    // The pass order decides who gets the corners: top and bottom span the full width, left and
    // right share the height between them, and alClient takes the rest. In a 200 by 100 area, a
    // top control 20 high and a left one 50 wide leave the client control at (50, 20), sized 150
    // by 80.
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : children_) {
            if (c->align_ != pass)
                continue;
            const long long w = c->GetWidth(), h = c->GetHeight();
            switch (pass) {
            case alTop:
                place(c, l, t, r - l, h);
                t += h;
                break;
            case alBottom:
                place(c, l, b - h, r - l, h);
                b -= h;
                break;
            case alLeft:
                place(c, l, t, w, b - t);
                l += w;
                break;
            case alRight:
                place(c, r - w, t, w, b - t);
                r -= w;
                break;
            default: place(c, l, t, r - l, b - t); break;
            }
        }
    }
}

void TControl::MousePress(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        Application->Dispatch([&] { OnMouseDown(this, button, shift, x, y); });
}

TPoint TControl::ScreenToClient(const TPoint& p) const
{
    QWidget* w = ContainerWidget();
    if (!w)
        return p;
    // On X the server's answer, as GetCursorPos's (Qt asks the server for
    // the pointer).
    if (const auto origin = vcl::detail::X11ScreenPosition(w))
        return TPoint(p.x - origin->x(), p.y - origin->y());
    const QPoint q = w->mapFromGlobal(QPoint(p.x, p.y));
    return TPoint(q.x(), q.y());
}

void TControl::Update()
{
    // Paints the whole top-level window before returning, while Invalidate only queues a repaint
    // of this widget.
    if (d_->widget)
        d_->widget->window()->repaint();
}

void TControl::Invalidate()
{
    if (d_->widget)
        d_->widget->update();
}
