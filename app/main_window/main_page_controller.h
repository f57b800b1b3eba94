#pragma once

#include "app/shell/quit_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AppProviders;
class MessageViewerViewmodel;
Q_MOC_INCLUDE("app/message_viewer/widgets/message_viewer_viewmodel.h")
class RecorderPageState;
Q_MOC_INCLUDE("app/recorder/widgets/recorder_page_state.h")
class DocumentationPageState;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_page_state.h")
class VlmFuture;
Q_MOC_INCLUDE("vlm_kit/src/controller/vlm_future.h")

// The logic of the main page: which of the four tabs shows (0 topic viewer,
// 1 simulator, 2 recorder, 3 documentation), the menu's rule that project and
// tab commands run only while no dialog stands in front of the page, the
// answer to a request to quit, and the newsletter offer once the window is up.
class MainPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* providers READ providers WRITE setProviders NOTIFY providersChanged)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel CONSTANT)

public:
    static constexpr int kTopicViewerTab = 0;
    static constexpr int kSimulatorTab = 1;
    static constexpr int kRecorderTab = 2;
    static constexpr int kDocumentationTab = 3;

    explicit MainPageController(QObject* parent = nullptr);
    ~MainPageController() override;

    QObject* providers() const;
    void setProviders(QObject* providers);

    int currentTab() const { return _currentTab; }
    // Limited to 0…3; the tab already shown changes nothing.
    void setCurrentTab(int index);

    // The live topic viewer's view model, made when first asked for (the
    // message viewer must be registered by then) and disposed with the page.
    MessageViewerViewmodel* viewModel();

    // How the recorder is asked at quit; without it, no recording runs.
    void setRecorder(QuitGuard::Recorder recorder) { _recorder = std::move(recorder); }

    // Joins the recorder tab to the tabs above it: its recordings can be
    // added to the simulation once the simulator is registered, and its
    // menu offers the discovery once the documentation service is.
    Q_INVOKABLE void connectRecorder(RecorderPageState* recorder);
    // Adds the recorder's selected recording, with its playback options, to
    // the open project's simulation and shows the simulator tab; answers the
    // new device's name, empty when nothing was added (the recorder shows why).
    Q_INVOKABLE QString addToSimulation(RecorderPageState* recorder);
    // Joins the documentation tab to the simulator: documented topics can be
    // added to the simulation once the simulator is registered.
    Q_INVOKABLE void connectDocumentation(DocumentationPageState* documentation);
    // Hands the recording to the documentation service, whose discover
    // request then shows the documentation tab.
    Q_INVOKABLE void requestDiscover(const QString& recordingId);

    // True while no dialog stands in front of the main page.
    Q_INVOKABLE bool inFront() const;
    // Runs a project command ("newProject", "openProject", "saveProject",
    // "closeProject", "editProjectSettings") or shows a tab ("tab:0" … "tab:3"),
    // only while the page is in front and the command is enabled. Returns
    // whether it ran; a failure goes to the error snack bar.
    Q_INVOKABLE bool runInFront(const QString& command);
    // Whether a command's menu item has an action now: Save, Close and the
    // project settings only while a project is open.
    Q_INVOKABLE bool commandEnabled(const QString& command) const;

    // Answers a request to quit: raises quitAllowed when the application may
    // end, nothing when the user kept it.
    Q_INVOKABLE void requestQuit();
    QCoro::Task<bool> mayQuit();

    // Reads the local store's flag and raises newsletterOffered unless the
    // user asked not to be asked again.
    Q_INVOKABLE void offerNewsletter();

Q_SIGNALS:
    void providersChanged();
    void currentTabChanged();
    void newsletterOffered();
    void quitAllowed();

private:
    QPointer<AppProviders> _providers;
    int _currentTab = kTopicViewerTab;
    QuitGuard::Recorder _recorder;
    MessageViewerViewmodel* _viewModel = nullptr;
};
