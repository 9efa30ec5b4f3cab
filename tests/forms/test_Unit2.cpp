#include "Exception.h"
#include "TBitmap.h"
#include "TClipboard.h"
#include "TGIFImage.h"
#include "Unit1.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>

#include <utility>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Each test meets the control window as the program creates it: a fresh
// Form2 stands in for the shared one, so that a preview filled, a window shown
// or scrolled, focus moved or a handler replaced by an earlier test is not
// seen here. The clipboard starts and ends empty.
class ControlWindow : public testing::Test {
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        shared_ = std::exchange(Form2, fresh_.get());
    }
    void TearDown() override
    {
        Form2 = shared_;
        fresh_.reset();
        QGuiApplication::clipboard()->clear();
        QApplication::processEvents();
    }

private:
    std::unique_ptr<TForm2> fresh_ = std::make_unique<TForm2>();
    TForm2* shared_ = nullptr;
};

class CopyToPreview : public ControlWindow {};

} // namespace

TEST_F(ControlWindow, GeometryAndCaptionsAreTheDefinitions)
{
    EXPECT_EQ(Form2->windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(Form2->size(), QSize(862, 613)) << "client area: the 870 x 640 frame less border and caption";
    EXPECT_EQ(Form2->pos(), QPoint(190, 107));
    struct Control {
        QWidget* widget;
        QRect geometry;
        const char* caption;
    };
    for (const Control& c : {Control{Form2->Button1, {280, 96, 75, 25}, "Psinter"},
                             Control{Form2->Button2, {192, 96, 75, 25}, "Button2"},
                             Control{Form2->Button3, {408, 120, 75, 25}, "Button3"}}) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.caption;
        EXPECT_EQ(static_cast<TButton*>(c.widget)->text(), QString::fromLatin1(c.caption));
    }
    EXPECT_EQ(Form2->Image1->geometry(), QRect(0, 0, 105, 105));
    EXPECT_EQ(Form2->Image1->Picture().Graphic(), nullptr) << "no picture at start";
    EXPECT_TRUE(Form2->Image1->AutoSize());
    EXPECT_EQ(Form2->palette().color(QPalette::Window), QColor(240, 240, 240));
}

TEST_F(ControlWindow, ButtonsStayAboveThePreview)
{
    const QObjectList& stack = Form2->Image1->parent()->children();
    const auto image = stack.indexOf(Form2->Image1);
    for (QWidget* button : {Form2->Button1, Form2->Button2, Form2->Button3})
        EXPECT_GT(stack.indexOf(button), image);
}

TEST_F(ControlWindow, TabOrderStartsOnPsinter)
{
    Form2->show();
    Form2->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Form2->Button1);
    QList<QWidget*> order;
    for (QWidget* w = Form2->Button1; order.size() < 3; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    EXPECT_EQ(order, (QList<QWidget*>{Form2->Button1, Form2->Button2, Form2->Button3}));
    EXPECT_EQ(Form2->horizontalScrollBar()->isVisible(), false);
    EXPECT_EQ(Form2->verticalScrollBar()->isVisible(), false);
    Form2->hide();
}

TEST_F(ControlWindow, FailingCommandIsShownAndTheProgramGoesOn)
{
    struct Case {
        TNotifyEvent handler;
        QString shown;
    };
    const Case cases[] = {
        {[](TObject*) { throw Exception("프린터 오류"); }, QStringLiteral("프린터 오류")},
        {[](TObject*) { throw std::runtime_error("plain error"); }, QStringLiteral("plain error")},
        {[](TObject*) { throw 42; }, QStringLiteral("알 수 없는 오류가 발생했습니다.")},
    };
    for (const Case& c : cases) {
        Form2->Button1->OnClick = c.handler;
        ModalDriver driver;
        Form2->Button1->click();
        ASSERT_EQ(driver.messages(), QStringList{c.shown});
    }
}

TEST_F(CopyToPreview, ClipboardAndPreviewHoldThePageAndTheWindowScrolls)
{
    Form2->show();
    QApplication::processEvents();
    const QImage page = Form1->GetFormImage()->Image();

    for (int click = 1; click <= 2; ++click) {
        ModalDriver driver;
        Form2->Button2->click();
        EXPECT_EQ(driver.dialogs(), 0) << "no message";
        QApplication::processEvents();

        const QImage clipboard = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(clipboard, page) << "click " << click;
        const auto* preview = Form2->Image1->Picture().Graphic();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->Image().convertToFormat(QImage::Format_RGB32), page) << "click " << click;
        EXPECT_EQ(Form2->Image1->geometry(), QRect(0, 0, 832, 1000)) << "click " << click;
    }

    // 832 x 1000 does not fit the 862 x 613 client area: only the height
    // overflows, and the width still fits beside the vertical scroll bar.
    EXPECT_TRUE(Form2->verticalScrollBar()->isVisible());
    EXPECT_FALSE(Form2->horizontalScrollBar()->isVisible());
    EXPECT_EQ(Form2->verticalScrollBar()->maximum(), 1000 - Form2->viewport()->height());

    // The picture and the buttons scroll together; the buttons stay on top and clickable.
    const QPoint before = Form2->Button1->mapTo(Form2, QPoint(0, 0));
    Form2->verticalScrollBar()->setValue(50);
    QApplication::processEvents();
    EXPECT_EQ(Form2->Button1->mapTo(Form2, QPoint(0, 0)), before - QPoint(0, 50));
    EXPECT_EQ(Form2->Image1->mapTo(Form2, QPoint(0, 0)), QPoint(0, -50));
    EXPECT_EQ(Form2->childAt(Form2->Button3->mapTo(Form2, QPoint(5, 5))), Form2->Button3);
    Form2->verticalScrollBar()->setValue(0);
    Form2->hide();
}

// The report window's picture is decoded after the control window has painted;
// a command that comes first still finds it whole.
TEST_F(CopyToPreview, RightAfterTheReportWindowIsBuiltCopiesTheWholePage)
{
    TForm1 fresh;
    TForm1* const built = std::exchange(Form1, &fresh);
    ModalDriver driver;
    Form2->Button2->click();
    Form1 = built;
    EXPECT_EQ(driver.dialogs(), 0) << "no message";

    const TGraphic* preview = Form2->Image1->Picture().Graphic();
    ASSERT_NE(preview, nullptr);
    const QImage page = preview->Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(832, 1000));
    const QImage picture = templateAsQtReadsIt().convertToFormat(QImage::Format_RGB32);
    // Below and right of the labels the page is the picture, pixel for pixel.
    EXPECT_EQ(firstDifference(page, picture, QRect(0, 300, 832, 700)), QString());
    EXPECT_EQ(firstDifference(page, picture, QRect(400, 0, 432, 300)), QString());
    EXPECT_EQ(page, Form1->GetFormImage()->Image()) << "the same page as the report window's";
    const auto* gif = dynamic_cast<const TGIFImage*>(fresh.Image1->Picture().Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Image().convertToFormat(QImage::Format_RGB32), picture);
}

// Another owner acts on the clipboard the moment the page lands there, before
// "Button2" reads it back: the real handler shows the error and the preview
// keeps the page of the copy before.
TEST_F(CopyToPreview, ClipboardTakenOverDuringTheCopyIsAnErrorAndKeepsThePreview)
{
    struct Case {
        const char* name;
        std::function<void(QClipboard*)> takeOver;
        QString shown;
    };
    const Case cases[] = {
        // The clipboard keeps the data it was given, but the picture is gone
        // from it by the read-back.
        {"emptied",
         [](QClipboard* clipboard) {
             auto* data = const_cast<QMimeData*>(clipboard->mimeData(QClipboard::Clipboard));
             data->clear();
             data->setText(QStringLiteral("someone else's text"));
         },
         QStringLiteral("클립보드에 그림이 없습니다.")},
        // Someone else's text replaces the page at once.
        {"replaced",
         [](QClipboard* clipboard) { clipboard->setText(QStringLiteral("someone else's text")); },
         QStringLiteral("클립보드를 사용할 수 없습니다.")},
    };
    for (const Case& c : cases) {
        {
            ModalDriver driver;
            Form2->Button2->click();
            ASSERT_EQ(driver.dialogs(), 0) << c.name << ": the first copy";
        }
        const TGraphic* shown = Form2->Image1->Picture().Graphic();
        ASSERT_NE(shown, nullptr);
        const QImage before = shown->Image();

        QClipboard* clipboard = QGuiApplication::clipboard();
        bool takenOver = false;
        const QMetaObject::Connection watch = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
            const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
            if (!takenOver && data && data->hasImage()) {
                takenOver = true;
                c.takeOver(clipboard);
            }
        });
        ModalDriver driver;
        Form2->Button2->click();
        QObject::disconnect(watch);
        ASSERT_TRUE(takenOver) << c.name << ": the copy reached the clipboard";
        EXPECT_EQ(driver.messages(), QStringList{c.shown}) << c.name;
        ASSERT_EQ(Form2->Image1->Picture().Graphic(), shown) << c.name << ": preview left as it was";
        EXPECT_EQ(Form2->Image1->Picture().Graphic()->Image(), before) << c.name;
        EXPECT_EQ(Form2->Image1->geometry(), QRect(0, 0, 832, 1000)) << c.name;
    }
}
