// The controls that take input: TMemo with its TStrings, and TButton.
#include <vcl/vcl_p.h>

#include <QTextBlock>

using namespace vcl::detail;

// ---- TMemo ------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TControl(owner)
{
    auto* w = new MemoWidget();
    w->setTabChangesFocus(true);
    w->setFocusPolicy(Qt::StrongFocus);
    // Must come before the setters below, which use Widget() without a null check.
    AttachWidget(w);
    ParentColor = false;
    SetColor(clWindow);
    SetWordWrap(true);
    SetScrollBars(ssNone);
    SetBounds(0, 0, 185, 89);
}

void TMemo::ApplyColor()
{
    if (auto* w = Widget()) {
        QPalette pal = w->palette();
        // The text area is filled from the Base role, not the Window role that TControl sets.
        pal.setColor(QPalette::Base, ToQColor(EffectiveColor()));
        w->setPalette(pal);
    }
}

void TMemo::SetReadOnly(bool v)
{
    readOnly_ = v;
    static_cast<MemoWidget*>(Widget())->setReadOnly(v);
}

void TMemo::SetWordWrap(bool v)
{
    wordWrap_ = v;
    static_cast<MemoWidget*>(Widget())->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle v)
{
    scrollBars_ = v;
    auto* w = static_cast<MemoWidget*>(Widget());
    // Each bar is either always shown or always off, never shown on demand: ssVertical turns the
    // vertical one on and the horizontal one off.
    const bool h = v == ssHorizontal || v == ssBoth, vert = v == ssVertical || v == ssBoth;
    w->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    w->setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWantTabs(bool v)
{
    wantTabs_ = v;
    // Inverted, because Qt's flag says that Tab leaves the widget, not that it is typed into the
    // text.
    static_cast<MemoWidget*>(Widget())->setTabChangesFocus(!v);
}

void TMemo::SetWantReturns(bool v)
{
    wantReturns_ = v;
    static_cast<MemoWidget*>(Widget())->wantReturns = v;
}

void TStrings::Add(const String& s)
{
    static_cast<MemoWidget*>(memo_->Widget())->appendPlainText(Q(s));
}
void TStrings::Clear()
{
    static_cast<MemoWidget*>(memo_->Widget())->clear();
}
int TStrings::Count() const
{
    auto* w = static_cast<MemoWidget*>(memo_->Widget());
    // An empty Qt document still has one block, so it is counted as 0 here; "a" and "b" on two
    // lines count as 2.
    return w->toPlainText().isEmpty() ? 0 : w->document()->blockCount();
}
String TStrings::Strings(int i) const
{
    // Lines count from 0. An index out of range finds an invalid block, whose text is empty.
    return S(static_cast<MemoWidget*>(memo_->Widget())->document()->findBlockByNumber(i).text());
}
String TStrings::Text() const
{
    return S(static_cast<MemoWidget*>(memo_->Widget())->toPlainText());
}
void TStrings::SetText(const String& s)
{
    static_cast<MemoWidget*>(memo_->Widget())->setPlainText(Q(s));
}

// ---- TButton -------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TControl(owner)
{
    auto* w = new ButtonWidget();
    w->setFocusPolicy(Qt::StrongFocus);
    // Keeps a button in a dialog from becoming the default merely by taking the focus; SetDefault
    // decides that.
    w->setAutoDefault(false);
    // With the widget as context the connection ends when the widget does, so the captured this is
    // not called through it afterwards.
    QObject::connect(w, &QPushButton::clicked, w, [this] { Click(); });
    AttachWidget(w);
    SetBounds(0, 0, 75, 25);
}

void TButton::CaptionChanged()
{
    static_cast<ButtonWidget*>(Widget())->setText(Q(Caption));
}

void TButton::SetDefault(bool v)
{
    default_ = v;
    static_cast<ButtonWidget*>(Widget())->setDefault(v);
}

void TButton::Click()
{
    // The form gets its result before OnClick runs, so the handler sees it and can still change
    // it. A button that is not on a form skips this step.
    if (ModalResult != mrNone)
        if (TForm* f = ParentForm())
            f->ModalResult = ModalResult;
    if (OnClick)
        Application->Dispatch([&] { OnClick(this); });
}
