#include "Exception.h"
#include "forms/Unit2.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

TEST(ControlWindow, GeometryAndCaptionsAreTheDefinitions)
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

TEST(ControlWindow, ButtonsStayAboveThePreview)
{
    const QObjectList& stack = Form2->Image1->parent()->children();
    const auto image = stack.indexOf(Form2->Image1);
    for (QWidget* button : {Form2->Button1, Form2->Button2, Form2->Button3})
        EXPECT_GT(stack.indexOf(button), image);
}

TEST(ControlWindow, TabOrderStartsOnPsinter)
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

TEST(ControlWindow, FailingCommandIsShownAndTheProgramGoesOn)
{
    const TNotifyEvent original = Form2->Button1->OnClick;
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
    Form2->Button1->OnClick = original;
}
