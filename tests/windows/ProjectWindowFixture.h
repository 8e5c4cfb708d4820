#pragma once

// What the window tests share: private preferences, a scripted dialog
// presenter, project folders in a temporary folder, and a clean slate of
// windows after each test.

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "platform/system/Preferences.h"
#include "ui/AlertCard.h"
#include "ui/SymbolIcons.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "ui/testing/ShownAlertCards.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"

#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace quillora::testing {

class ProjectWindowFixture {
public:
    ProjectWindowFixture()
    {
        // One preferences file for the whole run: the shared recent-projects
        // store keeps the preferences it was made with.
        static QTemporaryDir preferencesFolder;
        static const std::shared_ptr<Preferences> shared =
            std::make_shared<Preferences>(preferencesFolder.filePath(QStringLiteral("preferences.ini")));
        preferences = shared;
        Preferences::setShared(preferences);
        for (const char *key : {"hasCompletedFirstRunSetup", "newProjectLocationSelection",
                                "newProjectRecentLocationPaths", "showWelcomeOnEmptyState"})
            preferences->remove(key);
        RecentProjectsStore::shared().clear();
        presenter = ScriptedDialogPresenter::installShared();
        SymbolIcons::installIconThemes();
    }

    ~ProjectWindowFixture()
    {
        closeEverything();
        DialogPresenter::setShared(nullptr);
    }

    static void closeEverything()
    {
        const QList<ProjectWindowController *> open = ProjectWindowController::openControllers();
        for (ProjectWindowController *controller : open)
            delete controller;
        // Windows of projects whose opening waits for an answer.
        QList<QPointer<ProjectWindow>> opening;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<ProjectWindow *>(widget); window && !window->hasOwner())
                opening.append(window);
        for (const QPointer<ProjectWindow> &window : std::as_const(opening))
            delete window.data();
        delete WelcomeWindowController::existing();
        // An alert a failed test left on screen must not reach the next one.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A saved project folder "<name>" in the temporary folder.
    StoredProject makeProject(const QString &name)
    {
        auto created = ProjectStore::createProject(folder.filePath(name), name, Project(name));
        if (!created)
            qFatal("could not make the test project");
        return *created;
    }

    // A saved project folder "<name>" whose one line speaks `text` in the
    // voice the speech stand-in knows; in `parent` when given.
    StoredProject makeVoicedProject(const QString &name, const QString &text, const QString &parent = {})
    {
        Project project(name);
        const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("21m00Tcm4TlvDq8ikWAM"), QStringLiteral("Rachel"),
                                 QStringLiteral("Narrator"), QStringLiteral("#E63D3D")};
        project.voices = {voice};
        project.lines.first().setVoiceId(voice.id);
        project.lines.first().setText(text);
        auto created = ProjectStore::createProject(
            parent.isEmpty() ? folder.filePath(name) : QDir(parent).filePath(name), name, project);
        if (!created)
            qFatal("could not make the test project");
        return *created;
    }

    // Opens and answers true when a window is on screen.
    static bool open(const QString &location)
    {
        std::optional<bool> result;
        ProjectWindowController::openProject(location, [&result](bool opened) { result = opened; });
        return result.value_or(false);
    }

    static ProjectWindowController *openController(const QString &folderPath)
    {
        for (ProjectWindowController *controller : ProjectWindowController::openControllers())
            if (controller->folderURL() == folderPath)
                return controller;
        return nullptr;
    }

    // Leaves a recovery lock and a snapshot of `project` beside the file,
    // the snapshot `snapshotAge` seconds newer than the project file.
    static void leaveSnapshot(const StoredProject &stored, const QString &snapshotName, int snapshotAge)
    {
        const QString hidden = ProjectStore::hiddenFolder(stored.folder);
        QVERIFY(QDir().mkpath(hidden));
        QVERIFY(quillora::test::writeFileBytes(hidden + QStringLiteral("/recovery.lock"), {}));
        Project renamed = stored.project;
        renamed.projectName = snapshotName;
        const QString snapshot = hidden + QStringLiteral("/recovery.snapshot");
        QVERIFY(ProjectStore::saveProject(renamed, stored.folder, snapshot).has_value());
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
        QFile file(*stored.projectFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(base, QFileDevice::FileModificationTime));
        file.close();
        QFile snap(snapshot);
        QVERIFY(snap.open(QIODevice::ReadWrite));
        QVERIFY(snap.setFileTime(base.addSecs(snapshotAge), QFileDevice::FileModificationTime));
    }

    static QString snapshotFile(const StoredProject &stored)
    {
        return ProjectStore::hiddenFolder(stored.folder) + QStringLiteral("/recovery.snapshot");
    }

    // The alerts on screen (shown by the application's own presenter).
    static QList<QMessageBox *> shownMessageBoxes()
    {
        QList<QMessageBox *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                shown.append(box);
        return shown;
    }

    // Shows the window and makes it the active one, as a click on it does.
    static void activate(QWidget *window)
    {
        window->show();
        QApplication::setActiveWindow(window);
        QTRY_VERIFY(window->isActiveWindow());
        QCoreApplication::processEvents();
    }

    // An alert as the user meets it: an alert window, or the card of one
    // that came by itself.
    class ShownAlert {
    public:
        ShownAlert() = default;
        ShownAlert(QMessageBox *box) : box_(box) {}
        ShownAlert(AlertCard *card) : card_(card) {}

        explicit operator bool() const { return box_ || card_; }
        QMessageBox *box() const { return box_; }
        AlertCard *card() const { return card_; }
        QString text() const { return box_ ? box_->text() : card_ ? card_->text() : QString(); }
        QString informativeText() const
        {
            return box_ ? box_->informativeText() : card_ ? card_->informativeText() : QString();
        }
        // The window it is on.
        QWidget *window() const
        {
            if (box_)
                return box_->parentWidget() ? box_->parentWidget()->window() : nullptr;
            return card_ ? card_->window() : nullptr;
        }
        friend bool operator==(const ShownAlert &a, const ShownAlert &b)
        {
            return a.box_ == b.box_ && a.card_ == b.card_;
        }

    private:
        QPointer<QMessageBox> box_;
        QPointer<AlertCard> card_;
    };

    // The alerts on screen: alert windows, then cards.
    static QList<ShownAlert> shownAlerts()
    {
        QList<ShownAlert> shown;
        for (QMessageBox *box : shownMessageBoxes())
            shown.append(box);
        for (AlertCard *card : shownAlertCards())
            shown.append(card);
        return shown;
    }

    // Answers as a person does: a click on the button of that title,
    // "Escape" or "Return" (a card's once F6 moved the keyboard into it),
    // "close" (the title bar's, the card's own).
    static void answerAlert(const ShownAlert &alert, const QString &how)
    {
        QVERIFY(alert);
        if (AlertCard *card = alert.card()) {
            answerCard(card, how);
            return;
        }
        QMessageBox *box = alert.box();
        if (how == u"Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == u"Return")
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == u"close")
            box->close();
        else
            QTest::mouseClick(button(box, how), Qt::LeftButton);
    }

    // The one alert card on screen (an alert that came by itself), once
    // there is exactly one.
    static AlertCard *shownCard()
    {
        if (!QTest::qWaitFor([] { return shownAlertCards().size() == 1; }, 5000))
            return nullptr;
        return shownAlertCards().constFirst();
    }

    // Answers an alert card as a person does: "Return" or "Escape" once F6
    // moved the keyboard into it (keys through its window, as the window
    // system sends them), "close" with its close button, else a click on
    // the button of that title.
    static void answerCard(AlertCard *card, const QString &how)
    {
        QVERIFY(card);
        QWidget *window = card->window();
        const auto press = [window](Qt::Key key) {
            QTest::keyPress(window->windowHandle(), key);
            QTest::keyRelease(window->windowHandle(), key);
        };
        const auto click = [](QWidget *widget) {
            QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
            QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
        };
        if (how == u"Return" || how == u"Escape") {
            activate(window);
            if (!card->hasKeyboard())
                press(Qt::Key_F6);
            QVERIFY(card->hasKeyboard());
            press(how == u"Return" ? Qt::Key_Return : Qt::Key_Escape);
        } else if (how == u"close") {
            click(card->closeButton());
        } else {
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *candidate : card->buttons())
                if (candidate->text() == how)
                    chosen = candidate;
            QVERIFY2(chosen, qPrintable(how));
            click(chosen);
        }
        QTRY_VERIFY(!shownAlertCards().contains(card));
    }

    static QAbstractButton *button(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->text() == title && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    QTemporaryDir folder;
    // Every start of the application empties and sweeps its working folders
    // (joined audio, drag copies) in the temporary folder: one of this
    // test's own keeps that from the tests running beside it.
    test::OwnTemporaryFolder temporary;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
};

} // namespace quillora::testing
