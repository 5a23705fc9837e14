/*
 * Keeps a tree of menu entries in step with Qt's actions, menus and menu bar. Each entry has its
 * own QAction; one that gains children also gets a QMenu, except the root of a main menu, which
 * fills the bar instead. The entry's fields are the truth and Sync copies them to the action,
 * while inserting and removing change the tree and then rebuild the menu from the child list. A
 * click comes back through Triggered, which restores the check marks from the fields before
 * OnClick runs.
 */
#include <vcl/vcl_p.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

using namespace vcl::detail;

// A negative index becomes a huge unsigned one, so at() throws for it just as for one past the
// end.
TMenuItem* TMenuItems::operator[](int index) const
{
    return item_->items_.at(static_cast<std::size_t>(index));
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction())
{
    // The action is also the context object, so the connection ends with it and the captured
    // pointer is not used after that.
    QObject::connect(action_, &QAction::triggered, action_, [this] { Triggered(); });
}

TMenuItem::~TMenuItem()
{
    // Children are cut loose, not deleted. The entry then leaves its parent while action_ still
    // exists, because Remove reads it.
    for (TMenuItem* c : items_)
        c->parent_ = nullptr;
    items_.clear();
    if (parent_)
        parent_->Remove(this);
    delete menu_;
    delete action_;
    for (const auto& [index, group] : radioGroups_)
        delete group;
}

QActionGroup* TMenuItem::RadioGroup(int groupIndex)
{
    for (const auto& [index, group] : radioGroups_)
        if (index == groupIndex)
            return group;
    auto* group = new QActionGroup(nullptr);
    // ExclusiveOptional permits a group with no entry checked, which is a valid state when the
    // program clears the last check.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    radioGroups_.emplace_back(groupIndex, group);
    return group;
}

void TMenuItem::Sync()
{
    action_->setText(Q(Caption));
    action_->setEnabled(enabled_);
    // A plain unchecked entry is not checkable, so Qt has nothing to toggle when it is clicked.
    const bool checkable = radio_ || checked_;
    action_->setCheckable(checkable);
    if (parent_) {
        // A radio entry shows a dot: Qt draws one for an exclusive group,
        // the one of the entry's GroupIndex, which Qt keeps to one check
        // as SetChecked does.
        QActionGroup* group = radio_ ? parent_->RadioGroup(GroupIndex) : nullptr;
        if (action_->actionGroup() != group) {
            if (action_->actionGroup())
                action_->actionGroup()->removeAction(action_);
            if (group)
                group->addAction(action_);
        }
    }
    // Written last, once the action is checkable and in its group, so that the group's exclusion
    // acts on the final state.
    action_->setChecked(checked_);
}

// Cleared entries go first, so a radio group never holds two checks on the way. When the check
// moves from A to B, A is cleared in the first pass and B set in the second.
void TMenuItem::SyncChildren()
{
    for (TMenuItem* c : items_)
        if (!c->checked_)
            c->Sync();
    for (TMenuItem* c : items_)
        if (c->checked_)
            c->Sync();
}

void TMenuItem::SetChecked(bool v)
{
    checked_ = v;
    // Siblings lose their check only if they are radio entries of the same GroupIndex: with
    // indexes 1, 1 and 2, checking the second clears the first and leaves the third.
    if (v && radio_ && parent_) {
        for (TMenuItem* s : parent_->items_)
            if (s != this && s->radio_ && s->GroupIndex == GroupIndex)
                s->checked_ = false;
        parent_->SyncChildren();
    } else {
        Sync();
    }
}

// Qt's click may also have cleared another entry of the radio group, so all the parent's children
// are restored, not just this one.
void TMenuItem::Triggered()
{
    // Qt toggles a checkable action before reporting it; the entry's Checked
    // changes only when the program sets it.
    if (parent_)
        parent_->SyncChildren();
    else
        Sync();
    Click();
}

void TMenuItem::Click()
{
    if (OnClick)
        Application->Dispatch([this] { OnClick(this); });
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item)
        throw Exception("Menu item cannot be inserted");
    // Under itself or one of its own items the menu would be a loop.
    for (const TMenuItem* above = this; above; above = above->parent_)
        if (above == item)
            throw Exception("Menu item cannot be inserted");
    if (index < 0 || index > static_cast<int>(items_.size()))
        throw Exception("Menu index out of bounds");
    if (item->parent_)
        item->parent_->Remove(item);
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    // Must follow the parent_ assignment, since Sync takes the radio group from the parent.
    item->Sync();
    RebuildMenu();
}

void TMenuItem::Add(TMenuItem* item)
{
    Insert(static_cast<int>(items_.size()), item);
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    items_.erase(it);
    item->parent_ = nullptr;
    // The group belongs to this parent and would otherwise go on excluding an entry that has left.
    if (item->action_->actionGroup())
        item->action_->actionGroup()->removeAction(item->action_);
    RebuildMenu();
}

void TMenuItem::RebuildMenu()
{
    if (mainMenu_) {
        mainMenu_->Rebuild();
        return;
    }
    // An entry that never had children gets no QMenu, since that would turn it into a submenu.
    if (items_.empty() && !menu_)
        return;
    bool created = false;
    if (!menu_) {
        menu_ = new QMenu();
        action_->setMenu(menu_);
        created = true;
    }
    // The actions have no QObject parent, so clear() takes them out of the menu without deleting
    // them.
    menu_->clear();
    for (TMenuItem* c : items_)
        menu_->addAction(c->action_);
    // The parent is rebuilt only when the submenu is new, so that it adds the action again with
    // its menu attached.
    if (created && parent_)
        parent_->RebuildMenu();
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), Items(new TMenuItem(this)), d_(std::make_unique<Private>())
{
    d_->bar = new QMenuBar();
    Items->mainMenu_ = this;
    d_->bar->setFixedHeight(kMenuBarHeight);
    // A band of the menu colour right across the window, whatever the
    // window's own colour.
    d_->bar->setBackgroundRole(QPalette::Button);
    d_->bar->setAutoFillBackground(true);
}

QMenuBar* TMainMenu::Bar() const
{
    return d_->bar;
}

TMainMenu::~TMainMenu()
{
    // The form it is the menu of goes on without one.
    if (d_->form)
        d_->form->SetMenu(nullptr);
    // Items may outlive this destructor body, and a later change to it must not reach Rebuild.
    Items->mainMenu_ = nullptr;
    delete d_->bar.data();
}

void TMainMenu::Rebuild()
{
    if (!d_->bar)
        return;
    d_->bar->clear();
    for (TMenuItem* c : Items->items_)
        d_->bar->addAction(c->action_);
}
