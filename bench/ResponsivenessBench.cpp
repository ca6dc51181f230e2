// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-bench-responsiveness: how the desktop program keeps its windows
// alive while a job runs. The real windows (offscreen unless a display is
// given), the real application thread and the real link send a file to a
// virtual calculator in another process on a paced line, then receive it
// back, with the progress window open. Meanwhile a timer on the GUI thread
// ticks every millisecond; a tick that comes late is a stall of the event
// loop. Each job then runs once more without the ticker (whose own wake-ups
// would count) for the program's CPU time over it; the calculator runs in its
// own process, so its work does not count.
#include "desktop/HPApp.h"
#include "desktop/Messages.h"
#include "settings/Settings.h"
#include "ui/DirModel.h"
#include "ui/HPWindow.h"
#include "ui/QtFrontEnd.h"
#include "ui/XferWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHelp = R"(Usage: quillon-bench-responsiveness [--size BYTES] [--rate BPS]
Sends a file to the virtual calculator and receives it back through the
desktop program's own windows and jobs, and prints the longest stall of the
Qt event loop, its 99th percentile, and the program's CPU time per second of
each job.
  --size BYTES   the file (default 32768)
  --rate BPS     the line (default 9600)
)";

constexpr auto kTick = 1ms;
constexpr auto kJobLimit = 10min;

struct Calculator {
	pid_t pid = -1;
	std::string path;
};

Calculator StartCalculator(int rate)
{
	int out[2];
	if (pipe(out) != 0)
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], STDOUT_FILENO);
		int quiet = open("/dev/null", O_WRONLY);
		dup2(quiet, STDERR_FILENO);
		close(out[0]);
		close(out[1]);
		std::string rateText = std::to_string(rate);
		execl(QUILLON_SIM_PATH, QUILLON_SIM_PATH, "--rate", rateText.c_str(), nullptr);
		_exit(127);
	}
	close(out[1]);
	std::string path;
	char c;
	while (read(out[0], &c, 1) == 1 && c != '\n')
		path += c;
	close(out[0]);
	return {pid, path};
}

void StopCalculator(const Calculator& calculator)
{
	if (calculator.pid <= 0)
		return;
	kill(calculator.pid, SIGTERM);
	waitpid(calculator.pid, nullptr, 0);
}

double CpuSeconds()
{
	timespec t{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
	double seconds = 0;
	double cpuSeconds = 0;
	std::vector<double> stallsMs;  // how late each tick came
	bool progressShown = false;
};

// Runs Qt's event loop as the program does until `done` holds (looked at
// every 50 ms); the CPU time of the whole process meanwhile.
Figures MeasureCpu(const std::function<bool()>& done)
{
	Figures figures;
	QEventLoop loop;
	QTimer check;
	check.setInterval(50);
	auto start = Clock::now();
	QObject::connect(&check, &QTimer::timeout, [&] {
		if (done() || Clock::now() - start > kJobLimit)
			loop.quit();
	});
	double cpu = CpuSeconds();
	check.start();
	loop.exec();
	figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
	figures.cpuSeconds = CpuSeconds() - cpu;
	return figures;
}

// Turns the event loop until `done` holds, ticking every millisecond and
// recording how late each tick came.
Figures MeasureStalls(const std::function<bool()>& done)
{
	Figures figures;
	QTimer ticker;
	ticker.setTimerType(Qt::PreciseTimer);
	ticker.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kTick));
	auto last = Clock::now();
	QObject::connect(&ticker, &QTimer::timeout, [&] {
		auto now = Clock::now();
		double late = std::chrono::duration<double, std::milli>(now - last - kTick).count();
		figures.stallsMs.push_back(std::max(0.0, late));
		last = now;
		for (QWidget* widget : QApplication::topLevelWidgets()) {
			if (dynamic_cast<XferWindow*>(widget) != nullptr && widget->isVisible())
				figures.progressShown = true;
		}
	});
	double cpu = CpuSeconds();
	auto start = Clock::now();
	last = start;
	ticker.start();
	while (!done() && Clock::now() - start < kJobLimit)
		QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
	ticker.stop();
	figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
	figures.cpuSeconds = CpuSeconds() - cpu;
	return figures;
}

double Percentile(std::vector<double> values, double p)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
	return values[index];
}

void Print(const char* job, const Figures& stalls, const Figures& cpu)
{
	double longest = stalls.stallsMs.empty() ? 0 : *std::max_element(stalls.stallsMs.begin(), stalls.stallsMs.end());
	std::printf("| %s | %.1f | %.2f | %.2f | %.2f %% | %s |\n", job, stalls.seconds, longest,
		Percentile(stalls.stallsMs, 0.99), 100.0 * cpu.cpuSeconds / cpu.seconds,
		stalls.progressShown ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv)
{
	size_t size = 32768;
	int rate = 9600;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		if (arg == "--size" && i + 1 < argc)
			size = std::strtoul(argv[++i], nullptr, 10);
		else if (arg == "--rate" && i + 1 < argc)
			rate = std::atoi(argv[++i]);
		else {
			std::fputs(kHelp, arg == "--help" ? stdout : stderr);
			return arg == "--help" ? 0 : 2;
		}
	}
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
		qputenv("QT_QPA_PLATFORM", "offscreen");

	namespace fs = std::filesystem;
	fs::path work = fs::temp_directory_path() / ("quillon-bench-" + std::to_string(getpid()));
	fs::create_directories(work / "settings");
	fs::create_directories(work / "received");
	fs::path file = work / "BENCH";
	{
		std::ofstream out(file, std::ios::binary);
		for (size_t i = 0; i < size; i++)
			out.put(char(i * 131 + (i >> 9)));
	}

	Calculator calculator = StartCalculator(rate);
	if (calculator.path.empty()) {
		std::fprintf(stderr, "quillon-bench-responsiveness: the virtual calculator did not start\n");
		return 1;
	}
	{
		Settings prefs((work / "settings").string());
		prefs.fDevName = calculator.path;
		prefs.fReadStart = false;
		prefs.fSaveExit = false;
		prefs.Save();
	}

	QApplication qt(argc, argv);
	int status = 0;
	{
		QtFrontEnd frontEnd;
		HPApp::Options options;
		options.settingsDirectory = (work / "settings").string();
		options.writeSettings = false;
		HPApp application(frontEnd, options);
		frontEnd.SetApplication(&application);
		application.Start();
		auto idle = [&] { return application.WaitUntilIdle(0ms); };
		MeasureCpu(idle);

		Message send(AppMessage::kSendChosen);
		send.AddString("refs", file.string());
		// The re-read after the send lists BENCH; select it and fetch it.
		HPWindow* window = frontEnd.Window();
		auto selectBench = [&] {
			DirModel* model = window->Model();
			for (size_t i = 0; i < model->Count(); i++) {
				if (model->Item(int(i)).name == "BENCH") {
					window->List()->selectionModel()->select(model->index(int(i), 0),
						QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
					return true;
				}
			}
			return false;
		};
		Message save(AppMessage::kSaveChosen);
		save.AddString("directory", (work / "received").string());
		save.AddString("name", "BENCH");

		application.PostMessage(send);
		Figures sendStalls = MeasureStalls(idle);
		bool listed = selectBench();
		application.PostMessage(save);
		Figures receiveStalls = MeasureStalls(idle);
		application.PostMessage(send);
		Figures sendCpu = MeasureCpu(idle);
		listed = selectBench() && listed;
		application.PostMessage(save);
		Figures receiveCpu = MeasureCpu(idle);

		std::printf("%zu bytes at %d bps, progress window open:\n\n", size, rate);
		std::printf("| Job | seconds | longest stall ms | 99th percentile ms | CPU per second of job | progress window |\n");
		std::printf("|---|---|---|---|---|---|\n");
		Print("send", sendStalls, sendCpu);
		Print("receive", receiveStalls, receiveCpu);

		std::error_code ignored;
		auto got = fs::file_size(work / "received" / "BENCH", ignored);
		if (!listed || ignored || got < size) {
			std::fprintf(stderr, "quillon-bench-responsiveness: the file did not go and come back whole\n");
			status = 1;
		}
		frontEnd.Shutdown();
	}
	StopCalculator(calculator);
	fs::remove_all(work);
	return status;
}
