// Menus: TMainMenu, the bar of a form, and its entries, TMenuItem.
#pragma once

#include <vcl/classes.h>
#include <vcl/property.h>

#include <memory>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

class TMenuItem;

namespace vcl::detail {
struct Access;
}

class TMenuItems {
public:
    explicit TMenuItems(const TMenuItem* item) : item_(item) {}
    TMenuItem* operator[](int index) const;

private:
    const TMenuItem* item_;
};

class TMenuItem : public TComponent {
public:
    static constexpr const char* VclClassName = "TMenuItem";
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    vcl::StringProperty<TMenuItem> Caption{this, [](TMenuItem* m) { m->Sync(); }};
    vcl::Property<bool, TMenuItem> Checked{this, [](const TMenuItem* m) { return m->checked_; },
                                           [](TMenuItem* m, bool v) { m->SetChecked(v); }};
    vcl::Property<bool, TMenuItem> RadioItem{this, [](const TMenuItem* m) { return m->radio_; },
                                             [](TMenuItem* m, bool v) {
                                                 m->radio_ = v;
                                                 m->Sync();
                                             }};
    vcl::Property<bool, TMenuItem> Enabled{this, [](const TMenuItem* m) { return m->enabled_; },
                                           [](TMenuItem* m, bool v) {
                                               m->enabled_ = v;
                                               m->Sync();
                                           }};
    // Radio entries of one parent with the same GroupIndex are one group:
    // checking one clears the others, and the menu shows them so.
    int GroupIndex = 0;
    TNotifyEvent OnClick;
    vcl::ReadOnlyProperty<int, TMenuItem> Count{this,
                                                [](const TMenuItem* m) { return static_cast<int>(m->items_.size()); }};
    TMenuItems Items{this};
    vcl::ReadOnlyProperty<TMenuItem*, TMenuItem> Parent{this, [](const TMenuItem* m) { return m->parent_; }};

    void Insert(int index, TMenuItem* item);
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int IndexOf(const TMenuItem* item) const;
    // Runs OnClick, as a choice of the entry does.
    void Click();

    // The Qt action of this entry and, once it has entries, its submenu.
    QAction* Action() const { return action_; }
    QMenu* Submenu() const { return menu_; }

private:
    friend class TMenuItems;
    friend class TMainMenu;
    void Sync();
    void SyncChildren();
    void SetChecked(bool v);
    void Triggered();
    void RebuildMenu();
    QAction* action_;
    QMenu* menu_ = nullptr;
    QActionGroup* RadioGroup(int groupIndex);
    // The Qt groups of its radio entries, one a GroupIndex.
    std::vector<std::pair<int, QActionGroup*>> radioGroups_;
    TMenuItem* parent_ = nullptr;
    class TMainMenu* mainMenu_ = nullptr;
    std::vector<TMenuItem*> items_;
    bool checked_ = false, radio_ = false, enabled_ = true;
};

class TMainMenu : public TComponent {
public:
    static constexpr const char* VclClassName = "TMainMenu";
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // The top-level entries.
    TMenuItem* const Items;
    QMenuBar* Bar() const;
    void Rebuild();

private:
    friend struct vcl::detail::Access;
    struct Private;  // the Qt menu bar and the form it is on
    std::unique_ptr<Private> d_;
};
