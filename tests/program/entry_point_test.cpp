// The entry point itself, linked with a start-up of the test's own that
// raises the exception no real start-up step can be made to raise.
#include <gtest/gtest.h>

#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <startup.h>

#include <QMessageBox>

#include <optional>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

void StartUp()
{
    Application->Initialize();
    throw Exception("The main window could not be made");
}

namespace {

TEST(EntryPoint, AnExceptionOutOfTheStartUpIsShownAndTheProgramEndsWithZero)
{
    vcl::testing::EnsureApplication();
    std::optional<vcl::testing::ModalBox> seen;
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        seen = box;
        vcl::testing::Accept(box);
    });
    char empty[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, empty, SW_SHOWNORMAL), 0);
    vcl::testing::ForgetModalHooks();

    ASSERT_TRUE(seen.has_value()) << "no error box";
    EXPECT_EQ(seen->text.toStdString(), "The main window could not be made");
    EXPECT_EQ(seen->title, QString::fromStdString(Application->Title));
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
}

}  // namespace
