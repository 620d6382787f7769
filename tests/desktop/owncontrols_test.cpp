/*
 * Draws wxImagePanel and TransparentStaticText in a real frame and compares sampled pixels with
 * expected colours. The fixtures build a panel of 400 by 300, the tests give it a picture or
 * labels, and Shot() then paints the frame and returns the panel's client area as an image.
 * Because the picture has four differently coloured quarters, a pixel tells which part of it
 * landed there; text is located by searching for its colour. Changes made after one Shot() are
 * seen by taking another. The last test needs no window and queries the wxWidgets class registry
 * instead.
 */
#include "guitest.h"
#include "owncontrols.h"

#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>

namespace {

const wxColour kRed(200, 0, 0), kBlue(0, 0, 200), kGreen(0, 160, 0), kGrey(90, 90, 90);
// The text colours differ from the quarters by far more than the 40 that ColumnsOf tolerates, in
// at least one channel, so the picture is not counted as text: yellow against kRed is 255 apart in
// green.
const wxColour kYellow(255, 255, 0), kCyan(0, 255, 255);

// The tolerance is inclusive and applies to each channel on its own: with 12, a red of 200 accepts
// 188 to 212. The coordinates must lie inside the image.
bool Near(const wxImage& image, int x, int y, const wxColour& colour, int tolerance = 12)
{
    return std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
           std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
           std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance;
}

::testing::AssertionResult PixelIs(const wxImage& image, int x, int y, const wxColour& colour)
{
    if (Near(image, x, y, colour)) return ::testing::AssertionSuccess();
    // Without the casts to int, the stream would print the unsigned char channels as characters.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(image.GetRed(x, y)) << ","
                                         << int(image.GetGreen(x, y)) << "," << int(image.GetBlue(x, y))
                                         << ", expected " << colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string();
}

// A picture split into four coloured quarters: red, blue / green, grey.
wxBitmap Quarters(int width, int height)
{
    // The right and lower quarters take the remainder of an odd size, so no strip stays unpainted:
    // 33 by 211 splits into 16 and 17 columns, 105 and 106 rows.
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width / 2, height / 2), kRed.Red(), kRed.Green(), kRed.Blue());
    image.SetRGB(wxRect(width / 2, 0, width - width / 2, height / 2), kBlue.Red(), kBlue.Green(), kBlue.Blue());
    image.SetRGB(wxRect(0, height / 2, width / 2, height - height / 2), kGreen.Red(), kGreen.Green(), kGreen.Blue());
    image.SetRGB(wxRect(width / 2, height / 2, width - width / 2, height - height / 2), kGrey.Red(), kGrey.Green(),
                 kGrey.Blue());
    return wxBitmap(image);
}

// A frame whose whole client area is one image panel with a known background colour.
class ImagePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Own controls", wxPoint(20, 20), wxDefaultSize);
        m_panel = new wxImagePanel(m_frame, "ImagePanel");
        m_panel->SetBackgroundColour(kBackground);
        // A frame with a single child window fits it to its client area, so this sizes the panel
        // as well. The sample coordinates in the tests rely on it.
        m_frame->SetClientSize(400, 300);
    }
    // Destroy() queues a top-level window for deletion instead of deleting it at once, hence the
    // events pumped afterwards. The panel goes with its parent frame.
    void TearDown() override { m_frame->Destroy(); PumpEvents(); }

    wxImage Shot()
    {
        ShowAndPaint(m_frame);
        return GrabClientArea(m_panel);
    }

    // Lighter than all four quarters, so uncovered panel cannot pass for picture.
    const wxColour kBackground{240, 240, 240};
    wxFrame* m_frame = nullptr;
    wxImagePanel* m_panel = nullptr;
};

TEST_F(ImagePanelTest, WithoutBitmapPaintsOnlyItsBackgroundColour)
{
    const wxImage shot = Shot();
    ASSERT_EQ(shot.GetSize(), wxSize(400, 300));
    for (const wxPoint p : {wxPoint(0, 0), wxPoint(200, 150), wxPoint(399, 299)}) EXPECT_TRUE(PixelIs(shot, p.x, p.y, kBackground));
}

TEST_F(ImagePanelTest, UnstretchedBitmapSitsAtNaturalSizeInTheTopLeftCorner)
{
    m_panel->SetBitmap(Quarters(40, 20));
    const wxImage shot = Shot();
    // The halves of a 40 by 20 picture meet at x = 20 and y = 10. The samples take the pixels on
    // both sides of these seams, then the first ones beyond the picture, at x = 40 and y = 20.
    EXPECT_TRUE(PixelIs(shot, 0, 0, kRed));
    EXPECT_TRUE(PixelIs(shot, 19, 9, kRed));
    EXPECT_TRUE(PixelIs(shot, 20, 0, kBlue));
    EXPECT_TRUE(PixelIs(shot, 0, 10, kGreen));
    EXPECT_TRUE(PixelIs(shot, 39, 19, kGrey));
    EXPECT_TRUE(PixelIs(shot, 40, 5, kBackground));
    EXPECT_TRUE(PixelIs(shot, 5, 20, kBackground));
    EXPECT_TRUE(PixelIs(shot, 399, 299, kBackground));
}

TEST_F(ImagePanelTest, StretchedBitmapCoversTheClientAreaInBothDirections)
{
    // The background strip's proportions, stretched by 400/33 and 300/211.
    m_panel->SetBitmap(Quarters(33, 211));
    m_panel->SetStretch(true);
    const wxImage shot = Shot();
    EXPECT_TRUE(PixelIs(shot, 1, 1, kRed));
    EXPECT_TRUE(PixelIs(shot, 398, 1, kBlue));
    EXPECT_TRUE(PixelIs(shot, 1, 298, kGreen));
    EXPECT_TRUE(PixelIs(shot, 398, 298, kGrey));
    // The quarters meet where the picture's halves land after scaling:
    // x = 16 * 400 / 33 (about 194), y = 105 * 300 / 211 (about 149).
    EXPECT_TRUE(PixelIs(shot, 188, 75, kRed));
    // The samples keep five or six pixels away from the computed seams, which leaves room for
    // rounding and blended colours there.
    EXPECT_TRUE(PixelIs(shot, 200, 75, kBlue));
    EXPECT_TRUE(PixelIs(shot, 100, 144, kRed));
    EXPECT_TRUE(PixelIs(shot, 100, 155, kGreen));
}

// Labels on a panel that shows the four-coloured picture stretched.
class TransparentTextTest : public ImagePanelTest {
protected:
    void SetUp() override
    {
        ImagePanelTest::SetUp();
        // Stretched tenfold in both directions, the halves meet at x = 200 and y = 150. The
        // label's rows, 20 to 79, thus lie entirely in the red and blue quarters.
        m_panel->SetBitmap(Quarters(40, 30));
        m_panel->SetStretch(true);
    }

    TransparentStaticText* AddLabel(const wxString& text, long style, const wxColour& colour)
    {
        // The panel owns the label and deletes it; callers just borrow the pointer.
        auto* label = new TransparentStaticText(m_panel, wxID_ANY, text, wxPoint(0, 20), wxSize(400, 60),
                                                style | wxTRANSPARENT_WINDOW, "staticText");
        label->SetFont(wxFont(20, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        label->SetForegroundColour(colour);
        // A static text may resize itself to its text when the font changes. Setting the rectangle
        // again restores the full width, without which centring would have no room to show.
        label->SetSize(wxRect(0, 20, 400, 60));
        return label;
    }

    // The columns of the label's area where pixels of `colour` were drawn.
    static std::pair<int, int> ColumnsOf(const wxImage& shot, const wxColour& colour)
    {
        // Both stay -1 when no pixel matches; otherwise they are the inclusive outer columns. The
        // wider tolerance of 40 also admits letter edges slightly blended with the picture.
        int first = -1, last = -1;
        for (int x = 0; x < shot.GetWidth(); ++x)
            for (int y = 20; y < 80; ++y)
                if (Near(shot, x, y, colour, 40)) {
                    if (first < 0) first = x;
                    last = x;
                }
        return {first, last};
    }
};

TEST_F(TransparentTextTest, PictureShowsAroundTheLettersAndTheTextHasTheLabelsColour)
{
    AddLabel("Rowsmith", 0, kYellow);
    const wxImage shot = Shot();
    const auto [first, last] = ColumnsOf(shot, kYellow);
    ASSERT_GE(first, 0) << "no text drawn";
    EXPECT_LT(first, 10) << "a left-aligned label starts at its left edge";
    // Around the letters, inside the label's own rectangle, the picture's
    // two upper quarters show, not a background of the label.
    EXPECT_TRUE(PixelIs(shot, 1, 21, kRed));
    EXPECT_TRUE(PixelIs(shot, 398, 21, kBlue));
    EXPECT_TRUE(PixelIs(shot, 398, 78, kBlue));
    int picture = 0, other = 0;
    // Starting at last + 2 leaves out one column for the blended edge of the last letter. Beyond
    // it, each pixel in the label's rows must match the quarter on its side of x = 200.
    for (int y = 20; y < 80; ++y)
        for (int x = last + 2; x < 400; ++x) ++(Near(shot, x, y, x < 200 ? kRed : kBlue) ? picture : other);
    EXPECT_EQ(other, 0) << "right of the text, only the picture shows (" << picture << " pixels)";
}

TEST_F(TransparentTextTest, CentredLabelIsCentredAcrossItsWidth)
{
    AddLabel("Centre", wxALIGN_CENTRE_HORIZONTAL, kYellow);
    const auto [first, last] = ColumnsOf(Shot(), kYellow);
    ASSERT_GE(first, 0) << "no text drawn";
    // Text drawn from the left edge, or in a label shrunk to its text, would start near 0 and fail
    // here.
    EXPECT_GT(first, 100);
    // Columns 150 to 251, for instance, give 401 / 2 = 200. The margin of 6 allows for uneven
    // blank space beside the outer letters.
    EXPECT_NEAR((first + last) / 2, 200, 6);
}

TEST_F(TransparentTextTest, NewLabelAndColourRepaintOverThePicture)
{
    TransparentStaticText* label = AddLabel("Before", 0, kYellow);
    // Paints the old text first, so that the second shot can prove it was erased and not merely
    // never drawn.
    Shot();
    label->SetLabel("After the change");
    label->SetForegroundColour(kCyan);
    label->Refresh();
    const wxImage shot = Shot();
    EXPECT_EQ(ColumnsOf(shot, kYellow).first, -1) << "the old colour is gone";
    const auto [first, last] = ColumnsOf(shot, kCyan);
    EXPECT_GT(last - first, 150) << "the longer text is drawn in the new colour";
    EXPECT_TRUE(PixelIs(shot, 398, 21, kBlue));
}

TEST(OwnControlsClassInfo, RegisteredWithTheirBasesAndOnlyTheLabelIsCreatable)
{
    const wxClassInfo* label = wxClassInfo::FindClass("TransparentStaticText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->IsKindOf(wxCLASSINFO(wxStaticText)));
    // CreateObject() runs the default constructor, so the label has no parent that would delete
    // it. The cast yields null for a null result too, so one check covers both failures.
    wxObject* made = label->CreateObject();
    EXPECT_NE(dynamic_cast<TransparentStaticText*>(made), nullptr);
    delete made;

    const wxClassInfo* panel = wxClassInfo::FindClass("wxImagePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsKindOf(wxCLASSINFO(wxPanel)));
    // Not dynamic means that the class registers no way to construct it by name, though its base
    // can still be queried.
    EXPECT_FALSE(panel->IsDynamic());
}

} // namespace
