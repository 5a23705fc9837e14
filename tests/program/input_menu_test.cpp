// The Input menu against the scripted wave-input double: its entries, the
// single check mark, the capture stream left alone, and the menu used with
// the mouse and the keyboard in the shown window.
#include <test_support/case_name.h>
#include "shown_window.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <string>
#include <vector>

namespace {

using wd::Call;

struct Entry {
    std::string caption;
    int tag;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries()
{
    std::vector<Entry> out;
    for (int i = 0; i < frmMain->miInput->Count; ++i) {
        TMenuItem* e = frmMain->miInput->Items[i];
        out.push_back({std::string(String(e->Caption)), e->Tag});
    }
    return out;
}

// Indexes of the checked entries, as the program sees them and as Qt shows them.
std::vector<int> Checked()
{
    std::vector<int> out;
    for (int i = 0; i < frmMain->miInput->Count; ++i)
        if (frmMain->miInput->Items[i]->Checked)
            out.push_back(i);
    return out;
}
std::vector<int> ShownChecked()
{
    std::vector<int> out;
    for (int i = 0; i < frmMain->miInput->Count; ++i)
        if (frmMain->miInput->Items[i]->Action()->isChecked())
            out.push_back(i);
    return out;
}

// ---- the entries -------------------------------------------------------------------

struct DeviceCase {
    const char* name;
    std::vector<wd::Device> devices;
    std::vector<Entry> entries;
};

void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputEntries : public MainWindowTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(InputEntries, DefaultFirstThenEveryDeviceThatAnswersInDeviceOrder)
{
    const DeviceCase& c = GetParam();
    wd::setDevices(c.devices);
    CreateForms();

    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(Checked(), std::vector<int>{0});
    EXPECT_EQ(ShownChecked(), std::vector<int>{0});
    for (int i = 0; i < frmMain->miInput->Count; ++i)
        EXPECT_TRUE(frmMain->miInput->Items[i]->RadioItem) << i;

    // Every device was asked, each once, with its number and the record's size.
    const auto asked = wd::log(Call::GetDevCaps);
    ASSERT_EQ(asked.size(), c.devices.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].device, i);
        EXPECT_EQ(asked[i].size, 48u);
    }
    // The menu is built before the stream is opened.
    const auto log = wd::log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().call, Call::GetNumDevs);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, InputEntries,
    ::testing::Values(DeviceCase{"none", {}, {{"Default (WAVE_MAPPER)", 999}}},
                      DeviceCase{"secondOfThreeUnreadable",
                                 {{"USB Microphone"}, {"Broken", MMSYSERR_NODRIVER}, {"Line In"}},
                                 {{"Default (WAVE_MAPPER)", 999}, {"USB Microphone", 0}, {"Line In", 2}}},
                      DeviceCase{"allUnreadable",
                                 {{"A", MMSYSERR_NODRIVER}, {"B", MMSYSERR_BADDEVICEID}},
                                 {{"Default (WAVE_MAPPER)", 999}}},
                      DeviceCase{"longestName",
                                 {{std::string(31, 'n')}, {"x"}},
                                 {{"Default (WAVE_MAPPER)", 999}, {std::string(31, 'n'), 0}, {"x", 1}}}),
    CaseName());

// ---- choosing an entry -------------------------------------------------------------

class InputChoice : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        wd::setDevices({{"USB Microphone"}, {"Line In"}, {"Webcam"}});
        CreateForms();
        ASSERT_EQ(frmMain->miInput->Count, 4);
    }
};

TEST_F(InputChoice, LeavesExactlyTheChosenEntryCheckedAndNothingElseChanges)
{
    const HWAVEIN handle = wd::openHandle();
    ASSERT_NE(handle, nullptr);
    const std::size_t before = wd::log().size();

    // Including the entry that is already checked, twice.
    for (int k : {2, 0, 0, 3, 1, 1, 3, 2}) {
        SCOPED_TRACE("entry " + std::to_string(k));
        frmMain->miInput->Items[k]->Action()->trigger();
        EXPECT_EQ(Checked(), std::vector<int>{k});
        EXPECT_EQ(ShownChecked(), std::vector<int>{k});
        // The stream goes on from the same device.
        EXPECT_TRUE(CompleteBlock());
        EXPECT_EQ(wd::openHandle(), handle);
    }
    const auto log = wd::log();
    for (std::size_t i = before; i < log.size(); ++i) {
        const wd::Record& r = log[i];
        EXPECT_NE(r.call, Call::Open);
        EXPECT_NE(r.call, Call::Close);
        EXPECT_NE(r.call, Call::Reset);
        EXPECT_NE(r.call, Call::Start);
        EXPECT_NE(r.call, Call::GetNumDevs);
        EXPECT_NE(r.call, Call::GetDevCaps);
    }
    EXPECT_EQ(wd::log(Call::Open).size(), 1u);
    EXPECT_EQ(wd::log(Call::Open)[0].device, WAVE_MAPPER);
    EXPECT_EQ(wd::queued(), 1u);
    EXPECT_TRUE(TfrmMainProbe::capturing(*frmMain));
}

// The handler clears the other entries itself: with each entry in a radio
// group of its own, where the menu clears nothing, one entry stays checked.
TEST_F(InputChoice, TheHandlerClearsTheOtherEntriesWithoutTheMenusGroup)
{
    for (int i = 0; i < frmMain->miInput->Count; ++i) {
        TMenuItem* entry = frmMain->miInput->Items[i];
        entry->GroupIndex = i + 1;
        entry->RadioItem = true;  // taken into its new group
    }
    for (int k : {2, 0, 3}) {
        SCOPED_TRACE("entry " + std::to_string(k));
        frmMain->miInput->Items[k]->Action()->trigger();
        EXPECT_EQ(Checked(), std::vector<int>{k});
        EXPECT_EQ(ShownChecked(), std::vector<int>{k});
    }
}

// ---- in the shown window, by hand -----------------------------------------------------

class InputByHand : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        wd::setDevices({{"USB Microphone"}, {"Line In"}});
        ShowAt(0);
        QWidget* window = vcl::testing::WindowOf(frmMain);
        window->activateWindow();
        ASSERT_TRUE(vcl::testing::RunUntil([window] { return window->isActiveWindow(); }));
    }
    static QMenuBar* Bar() { return frmMain->Menu->Bar(); }
    static QMenu* Popup() { return frmMain->miInput->Submenu(); }
    static bool PopupOpen() { return Popup() && Popup()->isVisible(); }

    // As the platform delivers a key: to the open popup, else to the focus
    // widget, else to the window; a press comes after its shortcut override (the
    // program has no shortcuts that could take it).
    static void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        auto target = [] {
            if (QWidget* p = QApplication::activePopupWidget())
                return p;
            if (QWidget* f = QApplication::focusWidget())
                return f;
            return vcl::testing::WindowOf(frmMain);
        };
        const Qt::KeyboardModifiers pressMods = key == Qt::Key_Alt ? (mods | Qt::AltModifier) : mods;
        QKeyEvent override(QEvent::ShortcutOverride, key, pressMods);
        QCoreApplication::sendEvent(target(), &override);
        QKeyEvent press(QEvent::KeyPress, key, pressMods);
        QCoreApplication::sendEvent(target(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(target(), &release);
        Settle();
    }
    static void Click(QWidget* w, QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        ShownWindowTest::Press(w, Qt::LeftButton, at);
        Settle();
    }
    void OpenWithMouse()
    {
        Click(Bar(), Bar()->actionGeometry(frmMain->miInput->Action()).center());
        ASSERT_TRUE(vcl::testing::RunUntil(PopupOpen));
    }
};

TEST_F(InputByHand, ChosenWithTheMouse)
{
    for (int k : {2, 1, 1, 0}) {
        SCOPED_TRACE("entry " + std::to_string(k));
        OpenWithMouse();
        QAction* entry = frmMain->miInput->Items[k]->Action();
        Click(Popup(), Popup()->actionGeometry(entry).center());
        EXPECT_TRUE(vcl::testing::RunUntil([] { return !PopupOpen(); }));
        EXPECT_EQ(Checked(), std::vector<int>{k});
        EXPECT_EQ(ShownChecked(), std::vector<int>{k});
    }
}

TEST_F(InputByHand, ChosenWithTheKeyboard)
{
    // Alt puts the menu bar under the keyboard on "Input"; Down opens it on
    // its first entry; each further Down moves one entry on; Enter chooses.
    for (int k : {2, 1, 0, 1}) {
        SCOPED_TRACE("entry " + std::to_string(k));
        Key(Qt::Key_Alt);
        Key(Qt::Key_Down);
        ASSERT_TRUE(vcl::testing::RunUntil(PopupOpen));
        for (int i = 0; i < k; ++i)
            Key(Qt::Key_Down);
        EXPECT_EQ(Popup()->activeAction(), frmMain->miInput->Items[k]->Action());
        Key(Qt::Key_Return);
        EXPECT_TRUE(vcl::testing::RunUntil([] { return !PopupOpen(); }));
        EXPECT_EQ(Checked(), std::vector<int>{k});
        EXPECT_EQ(ShownChecked(), std::vector<int>{k});
    }
}

// QMenu::initStyleOption is protected; a member pointer taken through a
// derived class reaches it on any QMenu.
struct MenuPeek : QMenu {
    static QStyleOptionMenuItem Option(const QMenu* menu, const QAction* action)
    {
        QStyleOptionMenuItem opt;
        (menu->*(&MenuPeek::initStyleOption))(&opt, action);
        return opt;
    }
};

TEST_F(InputByHand, TheCheckMarkShowsAsARadioDot)
{
    frmMain->miInput->Items[1]->Action()->trigger();
    OpenWithMouse();
    for (int i = 0; i < frmMain->miInput->Count; ++i) {
        SCOPED_TRACE(i);
        const QStyleOptionMenuItem opt = MenuPeek::Option(Popup(), frmMain->miInput->Items[i]->Action());
        EXPECT_EQ(opt.checkType, QStyleOptionMenuItem::Exclusive);
        EXPECT_EQ(opt.checked, i == 1);
    }

    // On the screen the checked row differs from the same row unchecked
    // only by its indicator, and that indicator is a dot: round and
    // symmetric both ways, which a tick is not.
    QAction* chosen = frmMain->miInput->Items[1]->Action();
    Popup()->setActiveAction(nullptr);
    Settle();
    const QRect row = Popup()->actionGeometry(chosen);
    const QImage shown = Popup()->grab(row).toImage().convertToFormat(QImage::Format_RGB32);
    QStyleOptionMenuItem opt = MenuPeek::Option(Popup(), chosen);
    opt.checked = false;
    opt.rect = QRect(QPoint(0, 0), row.size());
    QImage unchecked(row.size(), QImage::Format_RGB32);
    unchecked.fill(Popup()->palette().color(QPalette::Window));
    {
        QPainter p(&unchecked);
        Popup()->style()->drawControl(QStyle::CE_MenuItem, &opt, &p, Popup());
    }
    ASSERT_EQ(shown.size(), unchecked.size());
    QRect box;
    std::vector<QPoint> marked;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != unchecked.pixel(x, y)) {
                marked.emplace_back(x, y);
                box |= QRect(x, y, 1, 1);
            }
    ASSERT_FALSE(marked.empty());
    EXPECT_LT(box.right(), shown.width() / 4) << "the mark sits in the indicator column";
    EXPECT_EQ(box.width(), box.height());
    for (const QPoint& m : marked) {
        const QPoint mirrorX(box.left() + box.right() - m.x(), m.y()), mirrorY(m.x(), box.top() + box.bottom() - m.y());
        EXPECT_NE(shown.pixel(mirrorX), unchecked.pixel(mirrorX)) << m.x() << "," << m.y();
        EXPECT_NE(shown.pixel(mirrorY), unchecked.pixel(mirrorY)) << m.x() << "," << m.y();
    }
    Key(Qt::Key_Escape);
}

}  // namespace
