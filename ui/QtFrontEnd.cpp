// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtFrontEnd.h"

#include "jobs/XferProgress.h"
#include "objects/Shown.h"
#include "platform/Looper.h"
#include "settings/Settings.h"
#include "ui/Colours.h"
#include "ui/GuiQueue.h"
#include "ui/HPWindow.h"
#include "ui/EditorWindow.h"
#include "ui/ExecuteWindow.h"
#include "ui/LookWindow.h"
#include "ui/ObjectPreview.h"
#include "ui/Placement.h"
#include "ui/PrefWindow.h"
#include "ui/RomAbortQuestion.h"
#include "ui/TextEntryDialog.h"
#include "ui/XferWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace {

// What the jobs say may hold a calculator's names or a file's: its control
// characters are shown escaped, never handed to a widget raw.
QString Said(const std::string& text, Shown::Form form = Shown::Form::Message)
{
	return QString::fromStdString(Shown::Escaped(text, form));
}

}  // namespace

// The main window's part of the front end: each call one short change.
class QtFrontEnd::MainPart : public MainView {
public:
	explicit MainPart(QtFrontEnd& frontEnd) : fFrontEnd(frontEnd) {}

	void Show() override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow] {
			if (*w)
				(*w)->show();
		});
	}
	void SetTitle(const std::string& title) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, title] {
			if (*w)
				(*w)->setWindowTitle(Said(title, Shown::Form::Line));
		});
	}
	void EmptyList() override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow] {
			if (*w)
				(*w)->EmptyList();
		});
	}
	void AddItem(const DirEntry& item) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, item] {
			if (*w)
				(*w)->AddItem(item);
		});
	}
	void SortItems() override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow] {
			if (*w)
				(*w)->SortItems();
		});
	}
	std::vector<DirEntry> SelectedItems() override
	{
		return fFrontEnd.Call<std::vector<DirEntry>>(
			[w = &fFrontEnd.fWindow] { return *w ? (*w)->SelectedItems() : std::vector<DirEntry>(); }, {});
	}

	void ShowPath(const std::string& path) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, path] {
			if (*w)
				(*w)->ShowPath(Said(path, Shown::Form::Line));
		});
	}
	void SelectItem(const std::string& name) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, name] {
			if (*w)
				(*w)->SelectItem(name);
		});
	}
	void SetRunning(bool running) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, running] {
			if (*w)
				(*w)->SetRunning(running);
		});
	}
	std::string Place() override
	{
		return fFrontEnd.Call<std::string>(
			[w = &fFrontEnd.fWindow] { return *w ? PlaceText((*w)->Place()) : std::string(); }, {});
	}
	void SetPlace(const std::string& place) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, place] {
			if (std::optional<WindowPlace> read = ReadPlace(place); read && *w)
				(*w)->SetPlace(*read);
		});
	}

	void ShowLinkStatus(const LinkStatus& status) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, status] {
			if (*w)
				(*w)->ShowLinkStatus(status);
		});
	}
	void SetColours(int palette) override
	{
		// The desktop's own colours stay untouched unless another is chosen.
		if (palette == int(Settings::Palette::System))
			return;
		fFrontEnd.Call([palette] { ApplyColours(Settings::Palette(palette)); });
	}
	std::string Panes() override
	{
		return fFrontEnd.Call<std::string>([w = &fFrontEnd.fWindow] { return *w ? (*w)->PanesText() : std::string(); }, {});
	}
	void SetPanes(const std::string& panes) override
	{
		fFrontEnd.Call([w = &fFrontEnd.fWindow, panes] {
			if (*w)
				(*w)->SetPanesText(panes);
		});
	}

private:
	QtFrontEnd& fFrontEnd;
};

// A busy notice; it goes when the application drops it.
class QtFrontEnd::Busy : public BusyNotice {
public:
	Busy(QtFrontEnd& frontEnd, int id) : fFrontEnd(frontEnd), fId(id) {}
	~Busy() override
	{
		fFrontEnd.Call([frontEnd = &fFrontEnd, id = fId] { frontEnd->CloseBusy(id); });
	}

private:
	QtFrontEnd& fFrontEnd;
	int fId;
};

namespace {

template <typename R>
struct Slot {
	bool set = false;
	R value{};
};

std::string LocalPath(const QString& path)
{
	return QFile::encodeName(path).toStdString();
}

QFileDialog* MakeFileDialog(QWidget* parent, const QString& title)
{
	auto* dialog = new QFileDialog(parent, title);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	// Qt's own dialog: it works alike on every desktop, and offscreen.
	dialog->setOption(QFileDialog::DontUseNativeDialog);
	return dialog;
}

}  // namespace

template <typename R>
R QtFrontEnd::Await(std::function<void(std::function<void(R)>)> start, R cancelled)
{
	// The GUI thread cannot wait for itself; asking calls come from the
	// application thread.
	if (GuiQueue::OnGuiThread())
		return cancelled;
	auto slot = std::make_shared<Slot<R>>();
	std::shared_ptr<Waits> waits = fWaits;
	std::function<void(R)> reply = [waits, slot](R value) {
		std::lock_guard lock(waits->lock);
		if (!slot->set) {
			slot->value = std::move(value);
			slot->set = true;
		}
		waits->wake.notify_all();
	};
	{
		std::lock_guard lock(waits->lock);
		if (waits->shutdown)
			return cancelled;
	}
	if (!fQueue->Post([start = std::move(start), reply] { start(reply); }))
		return cancelled;
	std::unique_lock lock(waits->lock);
	waits->wake.wait(lock, [&] { return slot->set || waits->shutdown; });
	return slot->set ? std::move(slot->value) : cancelled;
}

template <typename R>
R QtFrontEnd::Call(std::function<R()> work, R cancelled)
{
	if (GuiQueue::OnGuiThread())
		return work();
	return Await<R>([work = std::move(work)](std::function<void(R)> reply) { reply(work()); }, std::move(cancelled));
}

void QtFrontEnd::Call(std::function<void()> work)
{
	Call<bool>(
		[work = std::move(work)] {
			work();
			return true;
		},
		false);
}

QtFrontEnd::QtFrontEnd()
	:
	fQueue(std::make_shared<GuiQueue>()),
	fWaits(std::make_shared<Waits>()),
	fMainView(std::make_unique<MainPart>(*this))
{
	fWindow = new HPWindow([this](const Message& message) {
		if (fApplication != nullptr)
			fApplication->PostMessage(message);
	});
}

QtFrontEnd::~QtFrontEnd()
{
	Shutdown();
	for (const QPointer<QWidget>& window : fWindows)
		delete window.data();
	delete fWindow.data();
}

void QtFrontEnd::SetApplication(Looper* application)
{
	fApplication = application;
}

void QtFrontEnd::Shutdown()
{
	{
		std::lock_guard lock(fWaits->lock);
		fWaits->shutdown = true;
		fWaits->wake.notify_all();
	}
	fQueue->Close();
	fApplication = nullptr;
	// Nothing the user does from here on reaches an application that is
	// ending: its windows go out of sight.
	for (const QPointer<QWidget>& window : fWindows) {
		if (window)
			window->hide();
	}
}

bool QtFrontEnd::TransferWindowOpen() const
{
	return std::any_of(fWindows.begin(), fWindows.end(),
		[](const QPointer<QWidget>& w) { return dynamic_cast<XferWindow*>(w.data()) != nullptr; });
}

void QtFrontEnd::AbortTransfers()
{
	for (const QPointer<QWidget>& w : fWindows) {
		if (auto* window = dynamic_cast<XferWindow*>(w.data()))
			window->Abort();
	}
}

HPWindow* QtFrontEnd::Window() const
{
	return fWindow.data();
}

MainView& QtFrontEnd::Main()
{
	return *fMainView;
}

void QtFrontEnd::Track(QWidget* window)
{
	// Forget the windows that are gone, so the list stays short.
	std::erase_if(fWindows, [](const QPointer<QWidget>& w) { return w.isNull(); });
	fWindows.emplace_back(window);
}

QWidget* QtFrontEnd::DialogParent() const
{
	return fWindow && fWindow->isVisible() ? fWindow.data() : nullptr;
}

void QtFrontEnd::CloseBusy(int id)
{
	auto found = fBusy.find(id);
	if (found == fBusy.end())
		return;
	fBusy.erase(found);
	// The notice before it, if one is still up, says what runs again.
	if (fWindow)
		fWindow->ShowActivity(fBusy.empty() ? QString() : fBusy.rbegin()->second);
}

void QtFrontEnd::OpenProgress(std::shared_ptr<XferProgress> progress, const std::string& title)
{
	Call([this, progress, title] {
		auto* window = new XferWindow(progress, QString::fromStdString(title), fQueue, fWindow.data());
		Placement::OnTopOf(window, fWindow.data());
		if (fWindow)
			fWindow->WatchProgress(progress, QString::fromStdString(title));
		if (title == "Uploading ROM")
			AskBeforeRomAbort(window, progress);
		Track(window);
		window->show();
	});
}

std::unique_ptr<BusyNotice> QtFrontEnd::ShowNotice(const std::string& text)
{
	int id = Call<int>(
		[this, text] {
			// In the status bar, not a window of its own: the padding that
			// widened the notice is not wanted there.
			QString shown = Said(text).trimmed();
			if (fWindow)
				fWindow->ShowActivity(shown);
			int id = fNextBusy++;
			fBusy[id] = shown;
			return id;
		},
		0);
	return std::make_unique<Busy>(*this, id);
}

void QtFrontEnd::Alert(AlertKind kind, const std::string& title, const std::string& text, const std::string& button)
{
	Ask(kind, title, text, {button});
}

int QtFrontEnd::Ask(AlertKind kind, const std::string& title, const std::string& text,
	const std::vector<std::string>& buttons)
{
	return Await<int>(
		[this, kind, title, text, buttons](std::function<void(int)> reply) {
			auto* box = new QMessageBox(DialogParent());
			box->setAttribute(Qt::WA_DeleteOnClose);
			box->setIcon(kind == AlertKind::Warning ? QMessageBox::Warning
					: kind == AlertKind::Question        ? QMessageBox::Question
														 : QMessageBox::Information);
			box->setWindowTitle(Said(title, Shown::Form::Line));
			box->setTextFormat(Qt::PlainText);
			box->setText(Said(text));
			// One role for all: the button box then keeps them in the
			// order given, which is the order of their indexes.
			auto pressed = std::make_shared<std::vector<QAbstractButton*>>();
			for (const std::string& label : buttons)
				pressed->push_back(box->addButton(QString::fromStdString(label), QMessageBox::ActionRole));
			// The last button is the one that changes nothing ("No",
			// "Cancel", "Not now."): Enter, Escape and the close box take it.
			if (!pressed->empty()) {
				box->setDefaultButton(static_cast<QPushButton*>(pressed->back()));
				box->setEscapeButton(pressed->back());
			}
			QObject::connect(box, &QMessageBox::finished, box, [box, pressed, reply](int) {
				// The close box finishes the box before it names the button
				// it stands for.
				QAbstractButton* clicked = box->clickedButton() != nullptr ? box->clickedButton() : box->escapeButton();
				auto found = std::find(pressed->begin(), pressed->end(), clicked);
				reply(found != pressed->end() ? int(found - pressed->begin()) : -1);
			});
			Track(box);
			box->open();
		},
		-1);
}

std::optional<std::string> QtFrontEnd::AskText(const std::string& title, const std::string& prompt,
	const std::string& okButton, const std::string& cancelButton, size_t maxLength)
{
	return Await<std::optional<std::string>>(
		[this, title, prompt, okButton, cancelButton, maxLength](std::function<void(std::optional<std::string>)> reply) {
			int limit = maxLength > size_t(INT32_MAX) ? INT32_MAX : int(maxLength);
			auto* dialog = new TextEntryDialog(QString::fromStdString(title), Said(prompt),
				QString::fromStdString(okButton), QString::fromStdString(cancelButton), limit, DialogParent());
			dialog->setAttribute(Qt::WA_DeleteOnClose);
			QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
				if (result == QDialog::Accepted)
					reply(dialog->Text().toStdString());
				else
					reply(std::nullopt);
			});
			Track(dialog);
			dialog->open();
		},
		std::nullopt);
}

std::optional<std::string> QtFrontEnd::AskCommand(bool again, size_t maxLength)
{
	return Await<std::optional<std::string>>(
		[this, again, maxLength](std::function<void(std::optional<std::string>)> reply) {
			int limit = maxLength > size_t(INT32_MAX) ? INT32_MAX : int(maxLength);
			if (!fCommands) {
				fCommands = new ExecuteWindow(limit, fWindow.data());
				fCommands->setWindowModality(Qt::WindowModal);
				Track(fCommands);
			}
			// Closed while the last line ran: the person is done.
			if (again && !fCommands->isVisible()) {
				reply(std::nullopt);
				return;
			}
			fCommands->Ask([reply](std::optional<QString> line) {
				reply(line ? std::optional<std::string>(line->toStdString()) : std::nullopt);
			});
			if (!fCommands->isVisible()) {
				if (fWindow)
					fCommands->move(Placement::Child(fWindow->frameGeometry()));
				fCommands->show();
			}
			fCommands->raise();
			fCommands->activateWindow();
		},
		std::nullopt);
}

void QtFrontEnd::CommandDone(bool done, const std::optional<std::string>& stack)
{
	Call([this, done, stack] {
		if (!fCommands)
			return;
		if (!done) {
			// The failure is told over the main window.
			fCommands->hide();
			return;
		}
		fCommands->ShowResult(stack ? std::optional<QString>(QString::fromStdString(*stack)) : std::nullopt);
	});
}

ExecuteWindow* QtFrontEnd::CommandWindow() const
{
	return fCommands.data();
}

std::vector<std::string> QtFrontEnd::ChooseFilesToSend()
{
	return Await<std::vector<std::string>>(
		[this](std::function<void(std::vector<std::string>)> reply) {
			QFileDialog* dialog = MakeFileDialog(DialogParent(), QStringLiteral("Send files"));
			dialog->setFileMode(QFileDialog::ExistingFiles);
			AddObjectPreview(dialog);
			QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
				std::vector<std::string> paths;
				if (result == QDialog::Accepted) {
					for (const QString& path : dialog->selectedFiles())
						paths.push_back(LocalPath(path));
				}
				reply(paths);
			});
			Track(dialog);
			dialog->open();
		},
		{});
}

std::optional<FrontEnd::SaveTarget> QtFrontEnd::ChooseSaveTarget(const std::string& presetName)
{
	return Await<std::optional<SaveTarget>>(
		[this, presetName](std::function<void(std::optional<SaveTarget>)> reply) {
			QFileDialog* dialog = MakeFileDialog(DialogParent(), QStringLiteral("Save variable"));
			dialog->setAcceptMode(QFileDialog::AcceptSave);
			dialog->setFileMode(QFileDialog::AnyFile);
			dialog->selectFile(QString::fromStdString(presetName));
			QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
				QStringList chosen = dialog->selectedFiles();
				if (result != QDialog::Accepted || chosen.isEmpty()) {
					reply(std::nullopt);
					return;
				}
				QFileInfo file(chosen.front());
				reply(SaveTarget{LocalPath(file.absolutePath()), LocalPath(file.fileName())});
			});
			Track(dialog);
			dialog->open();
		},
		std::nullopt);
}

std::optional<FrontEnd::SaveTarget> QtFrontEnd::ChooseTextTarget(const std::string& presetName)
{
	return Await<std::optional<SaveTarget>>(
		[this, presetName](std::function<void(std::optional<SaveTarget>)> reply) {
			bool folder = presetName.empty();
			QFileDialog* dialog = MakeFileDialog(DialogParent(),
				folder ? QStringLiteral("Receive as text into folder") : QStringLiteral("Receive as text"));
			if (folder) {
				dialog->setFileMode(QFileDialog::Directory);
				dialog->setOption(QFileDialog::ShowDirsOnly);
			} else {
				dialog->setAcceptMode(QFileDialog::AcceptSave);
				dialog->setFileMode(QFileDialog::AnyFile);
				dialog->selectFile(QString::fromStdString(presetName));
			}
			// The published form (\<< \>>, with its header) reads back on
			// any calculator; UTF-8 shows « » as they look.
			auto* utf8 = new QCheckBox(
				QStringLiteral("&UTF-8 (\u00AB \u00BB as they look), not the published form (\\<< \\>>)"), dialog);
			utf8->setObjectName(QStringLiteral("utf8"));
			if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
				grid->addWidget(utf8, grid->rowCount(), 0, 1, grid->columnCount());
			else if (dialog->layout() != nullptr)
				dialog->layout()->addWidget(utf8);
			QObject::connect(dialog, &QDialog::finished, dialog, [dialog, utf8, folder, reply](int result) {
				QStringList chosen = dialog->selectedFiles();
				if (result != QDialog::Accepted || chosen.isEmpty()) {
					reply(std::nullopt);
					return;
				}
				QFileInfo file(chosen.front());
				if (folder)
					reply(SaveTarget{LocalPath(file.absoluteFilePath()), {}, utf8->isChecked()});
				else
					reply(SaveTarget{LocalPath(file.absolutePath()), LocalPath(file.fileName()), utf8->isChecked()});
			});
			Track(dialog);
			dialog->open();
		},
		std::nullopt);
}

std::optional<std::string> QtFrontEnd::ChooseOnePath(const QString& title, int fileMode, bool preview)
{
	return Await<std::optional<std::string>>(
		[this, title, fileMode, preview](std::function<void(std::optional<std::string>)> reply) {
			QFileDialog* dialog = MakeFileDialog(DialogParent(), title);
			dialog->setFileMode(QFileDialog::FileMode(fileMode));
			if (preview)
				AddObjectPreview(dialog);
			if (fileMode == QFileDialog::Directory)
				dialog->setOption(QFileDialog::ShowDirsOnly);
			QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
				QStringList chosen = dialog->selectedFiles();
				if (result == QDialog::Accepted && !chosen.isEmpty())
					reply(LocalPath(chosen.front()));
				else
					reply(std::nullopt);
			});
			Track(dialog);
			dialog->open();
		},
		std::nullopt);
}

std::optional<std::string> QtFrontEnd::ChooseFolder()
{
	return ChooseOnePath(QStringLiteral("Receive into folder"), QFileDialog::Directory);
}

std::optional<std::string> QtFrontEnd::ChooseFolderTitled(const std::string& title)
{
	return ChooseOnePath(QString::fromStdString(title), QFileDialog::Directory);
}

std::optional<std::string> QtFrontEnd::ChooseRomFile()
{
	return ChooseOnePath(QStringLiteral("Flash ROM file"), QFileDialog::ExistingFile);
}

std::optional<std::string> QtFrontEnd::ChooseFileToLook()
{
	return ChooseOnePath(QStringLiteral("Look at a file"), QFileDialog::ExistingFile, true);
}

void QtFrontEnd::ShowObject(const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text)
{
	Call([this, name, bytes = std::move(bytes), text = std::move(text)]() mutable {
		auto* window = new LookWindow(QString::fromStdString(name), std::move(bytes), fWindow.data(), std::move(text));
		if (fWindow) {
			QPoint place = LookWindow::CascadePlace(fWindow->frameGeometry(), window);
			window->setProperty(kCascadeProperty, place);
			window->move(place);
		}
		Track(window);
		window->show();
	});
}

void QtFrontEnd::OpenEditor(const EditDocument& document)
{
	Call([this, document] {
		// A variable open already: its window comes forward with what was
		// typed in it, rather than a second window whose saves would
		// overwrite the first's.
		for (EditorWindow* open : Editors()) {
			if (open->isVisible() && open->Edits(document.name, document.directory)) {
				open->raise();
				open->activateWindow();
				return;
			}
		}
		Poster post = [this](const Message& message) {
			if (fApplication != nullptr)
				fApplication->PostMessage(message);
		};
		const int id = fNextEditor++;
		auto* window = new EditorWindow(id, document, post, fWindow.data());
		if (fWindow)
			window->move(Placement::Child(fWindow->frameGeometry()));
		std::erase_if(fEditors, [](const auto& kept) { return kept.second.isNull(); });
		fEditors[id] = window;
		Track(window);
		window->show();
		window->raise();
		window->activateWindow();
	});
}

void QtFrontEnd::EditorSaved(int editor, const EditSaved& saved)
{
	Call([this, editor, saved] {
		auto found = fEditors.find(editor);
		if (found != fEditors.end() && found->second)
			found->second->Saved(saved);
	});
}

int QtFrontEnd::UnsavedEdits()
{
	return Call<int>(
		[this] {
			int unsaved = 0;
			for (EditorWindow* window : Editors())
				unsaved += window->Unsaved() ? 1 : 0;
			return unsaved;
		},
		0);
}

std::vector<EditorWindow*> QtFrontEnd::Editors() const
{
	std::vector<EditorWindow*> open;
	for (const auto& [id, window] : fEditors) {
		if (window)
			open.push_back(window.data());
	}
	return open;
}

void QtFrontEnd::OpenPreferences(Settings& settings, Looper& application)
{
	Call([this, &settings, &application] {
		auto* window = new PrefWindow(settings, application, fWindow.data());
		if (fWindow)
			window->move(Placement::Child(fWindow->frameGeometry()));
		Track(window);
		window->show();
	});
}

void QtFrontEnd::Quit()
{
	// Returns at once: the windows close and the event loop ends on the GUI
	// thread's own time.
	fQueue->Post([this] {
		fBusy.clear();
		for (const QPointer<QWidget>& window : fWindows) {
			// The quit question has said what the editors hold unsaved.
			if (auto* editor = dynamic_cast<EditorWindow*>(window.data()))
				editor->CloseNow();
			else if (window)
				window->close();
		}
		if (fWindow)
			fWindow->CloseForQuit();
		QCoreApplication::quit();
	});
}
