/*
 * Checks that a button's "OnClick" text is tied to a method of its form by name through Qt's
 * meta-object data. A small form subclass builds its buttons in code and then calls Loaded(), as a
 * form made from a definition would. One test clicks the buttons and reads the log the handlers
 * keep; the other expects construction itself to throw for a name that does not fit.
 */
#include "TButton.h"
#include "TForm.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A form as a definition builds it: buttons on the client surface, each naming
// its handler in "OnClick".
class NamedHandlers : public TForm {
    Q_OBJECT
public:
    explicit NamedHandlers(const QStringList& names)
    {
        setObjectName(QStringLiteral("NamedHandlers"));
        auto* surface = new QWidget;
        surface->setObjectName(QStringLiteral("ClientSurface"));
        for (const QString& name : names) {
            auto* button = new TButton(surface);
            button->setProperty("OnClick", name);
        }
        setWidget(surface);
        // Last, since the buttons and their OnClick names must already hang below the form when
        // handlers are looked up.
        Loaded();
    }

    // Children come in creation order, so i is also the index into the names given to the
    // constructor.
    TButton* button(int i) const { return widget()->findChildren<TButton*>().at(i); }

    Q_INVOKABLE void FirstClick(TObject* sender) { clicks += QStringLiteral("first:") + sender->objectName(); }
    Q_INVOKABLE void SecondClick(TObject* sender) { clicks += QStringLiteral("second:") + sender->objectName(); }
    Q_INVOKABLE void NoSender() { clicks += QStringLiteral("none"); }

    QStringList clicks;
};

TEST(ClickHandlers, EachButtonRunsTheInvokableMethodItsDefinitionNames)
{
    NamedHandlers form({QStringLiteral("SecondClick"), QStringLiteral("FirstClick"), QString()});
    form.button(0)->setObjectName(QStringLiteral("a"));
    form.button(1)->setObjectName(QStringLiteral("b"));
    form.button(0)->click();
    form.button(1)->click();
    form.button(2)->click(); // names none: does nothing
    EXPECT_EQ(form.clicks, (QStringList{QStringLiteral("second:a"), QStringLiteral("first:b")}));
}

TEST(ClickHandlers, UnknownOrMisshapenNamesFailWhenTheFormIsBuilt)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // NoSender exists but takes no argument, and deleteLater is a QObject slot without one: a
    // matching name alone does not bind.
    for (const Case& c : {Case{"ThirdClick", "no handler ThirdClick(TObject*) on NamedHandlers"},
                          Case{"NoSender", "no handler NoSender(TObject*) on NamedHandlers"},
                          Case{"deleteLater", "no handler deleteLater(TObject*) on NamedHandlers"}}) {
        try {
            NamedHandlers form({QString::fromLatin1(c.name)});
            ADD_FAILURE() << c.name << " was bound";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace

#include "test_TForm.moc"
