// The controls that show something and take no input: TLabel, TImage,
// TStatusBar and TPanel.
#include <vcl/vcl_p.h>

#include <QFontMetrics>
#include <QSizeGrip>

using namespace vcl::detail;

// ---- TLabel ----------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner)
{
    auto* w = new LabelWidget();
    AttachWidget(w);
    SetBounds(0, 0, 65, 17);
}

// The widget holds its own copy of the text, so a new caption is handed over before the repaint is
// asked for; AdjustSize then measures Caption itself.
void TLabel::CaptionChanged()
{
    if (auto* w = static_cast<LabelWidget*>(Widget())) {
        w->text = Q(Caption);
        w->update();
    }
    AdjustSize();
}

void TLabel::AdjustSize()
{
    if (!autoSize_)
        return;
    // An ampersand marks the underlined letter and takes no room on screen: "&File" is measured as
    // the four letters of "File".
    QString text = Q(Caption);
    text.remove(QLatin1Char('&'));
    const int w = QFontMetrics(ToQFont(font_)).horizontalAdvance(text);
    SetBounds(GetLeft(), GetTop(), w, ScreenTextHeight());
}

void TLabel::ApplyFont()
{
    TControl::ApplyFont();
    if (auto* w = static_cast<LabelWidget*>(Widget())) {
        w->textColor = ToQColor(font_.Color);
        w->update();
    }
    AdjustSize();
}

// The fill is set after the base call, so that the label's own transparency has the last word.
void TLabel::ApplyColor()
{
    TControl::ApplyColor();
    if (Widget())
        Widget()->setAutoFillBackground(!transparent_);
}

// ---- TImage ------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TControl(owner)
{
    AttachWidget(new ImageWidget());
    Widget()->setAutoFillBackground(false);
    SetBounds(0, 0, 105, 105);
}

// The file is read into a local image first, so a load that throws leaves the picture shown before
// untouched.
void TImage::LoadPicture(const String& fileName)
{
    QImage picture;
    switch (ReadPicture(fileName, &picture)) {
    case PictureRead::NotEmbedded: throw Exception("Picture '" + fileName + "' is not embedded");
    case PictureRead::Unreadable: throw Exception("Picture '" + fileName + "' is not a readable XPM");
    case PictureRead::Read: break;
    }
    auto* w = static_cast<ImageWidget*>(Widget());
    w->pixmap = QPixmap::fromImage(picture);
    w->stretch = stretch_;
    w->update();
}

// ---- TStatusBar -------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner)
{
    AttachWidget(new StatusBarWidget(nullptr));
    ParentColor = false;
    SetColor(clBtnFace);
    SetBounds(0, 0, 100, 19);
    SetAlign(alBottom);
}

void TStatusBar::SetSizeGrip(bool v)
{
    sizeGrip_ = v;
    static_cast<StatusBarWidget*>(Widget())->grip->setVisible(v);
}

// Outside simple panel mode the widget gets an empty text, and its painting then draws the
// background and top line alone.
void TStatusBar::TextChanged()
{
    auto* w = static_cast<StatusBarWidget*>(Widget());
    w->text = simplePanel_ ? Q(SimpleText) : QString();
    w->update();
}

// Keeps the grip in the bottom right corner: on a bar of 100 by 19, a grip of 13 by 13 goes to
// (87, 6). Qt holds back the resize event of a hidden widget, so the grip is also placed here.
void TStatusBar::BoundsChanged()
{
    if (auto* w = static_cast<StatusBarWidget*>(Widget()))
        w->grip->move(w->width() - w->grip->width(), w->height() - w->grip->height());
}

// ---- TPanel ---------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TControl(owner)
{
    auto* w = new PanelWidget();
    // Painting reads the bevels, caption and font through this pointer, so the panel has no copies
    // to keep in step.
    w->panel = this;
    AttachWidget(w);
    SetBounds(0, 0, 185, 41);
}
