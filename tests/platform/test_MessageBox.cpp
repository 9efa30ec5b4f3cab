// Message boxes show their whole text on the screen they open on, however long
// it is and whether or not it has spaces: the messages of the print service
// carry a queue's state message or a rejection reason, up to the 1,023 bytes
// the scheduler keeps, often one unbroken word.
#include "Dialogs.h"
#include "Exception.h"
#include "TApplication.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

struct MessageCase {
    const char* name;
    QString text;
    bool scrolls;
};

void PrintTo(const MessageCase& message, std::ostream* out) { *out << message.name; }

QString repeated(const QString& part, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("%1: 프린터가 응답하지 않습니다 (printer-state-message)").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Pixels darker than mid-grey: the text drawn, on the light window colour.
int inkIn(const QImage& picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    int ink = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ink += row[x] < 128;
    }
    return ink;
}

// The ink of the whole text drawn by Qt's own text drawing, unwrapped, in the
// label's font and colours.
int inkOfWholeText(const QString& text, const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text);
    // In the device pixels the label is drawn in on a scaled screen.
    const qreal scale = label.devicePixelRatioF();
    QImage picture((QSizeF(needed.size() + QSize(8, 8)) * scale).toSize(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    picture.fill(label.palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.setFont(label.font());
    painter.setPen(label.palette().color(label.foregroundRole()));
    painter.drawText(QRect(QPoint(0, 0), needed.size() + QSize(8, 8)), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    return inkIn(picture);
}

// Looks at the box a command shows while it is open; the box is then closed with OK.
void whileShown(const std::function<void()>& command, const std::function<void(QMessageBox*)>& look)
{
    bool seen = false;
    ModalDriver driver([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box) {
            seen = true;
            look(box);
        } else {
            ADD_FAILURE() << "not a message box: " << dialog->metaObject()->className();
        }
        ModalDriver::accept(dialog);
    });
    command();
    EXPECT_TRUE(seen) << "a message box was shown";
}

// The whole text is on the screen, or a scroll away from it.
void expectWholeTextShown(QMessageBox* box, const MessageCase& message)
{
    const QRect available = box->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(box->frameGeometry()))
        << "the box at " << box->frameGeometry().x() << "," << box->frameGeometry().y() << " size "
        << box->frameGeometry().width() << "x" << box->frameGeometry().height() << " runs off the "
        << available.width() << "x" << available.height() << " screen";

    QList<QLabel*> showing;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == message.text)
            showing << label;
    ASSERT_EQ(showing.size(), 1) << "one label shows the text";
    QLabel* label = showing.front();
    const QRect shownAt(label->mapTo(box, QPoint(0, 0)), label->size());
    EXPECT_GE(shownAt.left(), 0);
    EXPECT_LE(shownAt.right(), box->width() - 1) << "the label ends inside the box";

    // What the label draws over its whole height holds the whole text's ink;
    // a word running past the label's edge would leave most of it out.
    const int drawn = inkIn(label->grab().toImage());
    const int whole = inkOfWholeText(message.text, *label);
    ASSERT_GT(whole, 0);
    EXPECT_NEAR(drawn, whole, whole * 0.025) << "ink drawn " << drawn << " of the whole text's " << whole;

    auto* area = label->parentWidget() ? qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget()) : nullptr;
    const QWidget* visible = label->parentWidget();
    EXPECT_LE(label->width(), visible->width()) << "nothing is cut off at the side";
    if (message.scrolls) {
        ASSERT_NE(area, nullptr) << "the text scrolls";
        EXPECT_TRUE(area->verticalScrollBar()->isVisible());
        EXPECT_EQ(area->verticalScrollBar()->maximum(), label->height() - visible->height())
            << "the scroll bar reaches the text's end";
        EXPECT_GT(label->height(), visible->height());
    } else {
        EXPECT_LE(label->height(), visible->height()) << "all of it in view";
    }
}

class LongMessages : public testing::TestWithParam<MessageCase> {
protected:
    // The boxes open over the control window, as in the program.
    void SetUp() override { Form2->show(); }
    void TearDown() override { Form2->hide(); }
};

} // namespace

TEST_P(LongMessages, ShowMessageShowsTheWholeText)
{
    const MessageCase& message = GetParam();
    whileShown([&] { ShowMessage(message.text.toStdString()); },
               [&](QMessageBox* box) { expectWholeTextShown(box, message); });
}

TEST_P(LongMessages, AnErrorOfACommandShowsItsWholeText)
{
    const MessageCase& message = GetParam();
    whileShown([&] { Application->HandleCommand([&] { throw Exception(message.text.toStdString()); }); },
               [&](QMessageBox* box) {
                   EXPECT_EQ(box->icon(), QMessageBox::Critical);
                   expectWholeTextShown(box, message);
               });
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LongMessages,
    testing::Values(
        MessageCase{"Short", QStringLiteral("인쇄성공"), false},
        MessageCase{"SentenceOfManyWords",
                    QStringLiteral("프린터 'office'이(가) 인쇄 작업을 받지 않습니다: ")
                        + repeated(QStringLiteral("the printer is out of paper in tray 2 "), 16),
                    false},
        // 341 syllables of three bytes each: the 1,023 bytes a scheduler keeps.
        MessageCase{"KoreanWordOf1023Bytes", repeated(QStringLiteral("프"), 341), false},
        MessageCase{"LatinWordOf1023Bytes", repeated(QStringLiteral("0123456789abcdef"), 64).left(1023), false},
        MessageCase{"TallerThanTheScreen", numberedLines(300), true}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// A desktop that draws its own title bar cuts a title wider than the box:
// "인쇄성공" alone made a box of 115 pixels, whose bar showed "p" of
// "reportprint". Qt's own decoration on Wayland centres the title in bold and
// keeps about 75 pixels at each side for the window's icon and its three
// buttons (measured on GNOME Shell: a 183-pixel box still showed "reportpri").
TEST(MessageBoxTitle, BoxIsWideEnoughForItsWholeTitle)
{
    constexpr int kDecorationButtons = 2 * 75;
    Form2->show();
    for (const char* text : {"인쇄성공", "x"}) {
        whileShown([&] { ShowMessage(text); },
                   [&](QMessageBox* box) {
                       ASSERT_FALSE(box->windowTitle().isEmpty());
                       QFont bold = box->font();
                       bold.setBold(true);
                       const int title = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
                       EXPECT_GE(box->width(), title + kDecorationButtons)
                           << text << ": title \"" << box->windowTitle().toStdString() << "\"";
                   });
    }
    Form2->hide();
}
