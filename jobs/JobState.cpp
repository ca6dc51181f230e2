// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/JobState.h"

#include "jobs/FailureText.h"
#include "jobs/Servers.h"
#include "jobs/XferProgress.h"
#include "link/CalculatorLink.h"
#include "link/RomUploader.h"
#include "objects/Charset.h"
#include "platform/SerialPort.h"

#include <cassert>

JobState::JobState(Dialogue& dialogue)
	: dialogue(dialogue),
	  port(std::make_unique<SerialPort>()),
	  rom(Servers::MakeRomUploader(*port))
{
	UseServer(ServerProtocol::Auto);
}

namespace {

const Servers::Server& RowOf(ServerProtocol which)
{
	const Servers::Server* server = Servers::Of(which);
	return server != nullptr ? *server : Servers::All().front();
}

}  // namespace

void JobState::UseServer(ServerProtocol which)
{
	serving = Servers::Of(which) != nullptr ? which : ServerProtocol::Auto;
	link = RowOf(serving).makeLink(*port, parity);
}

std::string JobState::StartServerAdvice() const
{
	std::string advice = RowOf(serving).advice;
	// Nothing came back that could be read: a parity the calculator does
	// not use would do that too.
	if (parity != LineParity::None && link && link->Can().lineParity)
		advice += "\nIf it is, check the parity: " + FailureText::ParityName(parity)
			+ " is set here, and a calculator's is none unless its IOPAR says otherwise.";
	return advice;
}

std::string JobState::CalculatorText(const std::string& bytes)
{
	std::string lines;
	for (size_t i = 0; i < bytes.size(); i++) {
		if (bytes[i] != '\r')
			lines += bytes[i];
		else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
			lines += '\n';
	}
	return Charset::ToUtf8(lines);
}

std::string JobState::ReadFailureAdvice(const LinkFailure& failure) const
{
	const std::optional<ListingFault>& fault = failure.replyFault;
	if (failure.parityFailed)
		return "What came from the calculator does not have the " + FailureText::ParityName(*failure.parityFailed)
			+ " parity set here: set the same parity on both sides (a calculator's is none unless its IOPAR says "
			  "otherwise).";
	if (!fault)
		return failure.code == LinkResult::NO_ANSWER ? StartServerAdvice() : RowOf(serving).advice;
	using What = ListingFault::What;
	if (fault->what == What::TooLong)
		return "The calculator's answer ran past " + std::to_string(link->Can().longestAnswer)
			+ " bytes, more than any calculator sends; it was stopped there.";
	std::string cause;
	switch (fault->what) {
		case What::Empty: cause = "there is nothing in it"; break;
		case What::BadPath: cause = "it is no path and free memory"; break;
		case What::TooFewFields: cause = "it has fewer than a name, a size, a kind and a checksum"; break;
		case What::BadSize: cause = "the size is no number"; break;
		case What::BadChecksum: cause = "the checksum is no number from 0 to 65535"; break;
		case What::DoubleSpace: cause = "two spaces stand together"; break;
		case What::SizeTooLarge: cause = "the size is larger than any calculator's memory"; break;
		case What::FreeTooLarge: cause = "the free memory is larger than any calculator's memory"; break;
		case What::TooLong: break;
	}
	return "The calculator's listing makes no sense: line " + std::to_string(fault->line) + ": " + cause + ".";
}

JobState::~JobState()
{
	port->Close();
}

bool JobState::OnJobThread()
{
	if (fThread == std::thread::id())
		fThread = std::this_thread::get_id();
	return fThread == std::this_thread::get_id();
}

void JobState::Problem(const std::string& text, Concern concern)
{
	problems++;
	dialogue.Report(AlertKind::Warning, text, concern);
}

void JobState::OpenProgress(Transfer what)
{
	assert(OnJobThread());
	// A window of its own, with a stop of its own: a press on an earlier
	// window cannot stop this job.
	window = std::make_shared<XferProgress>();
	dialogue.ShowProgress(window, what);
	link->Observe(&window->Feed(), window->StopToken());
}

void JobState::CloseProgress()
{
	link->Observe(nullptr);
	if (window)
		window->Close();
	window.reset();
}

std::string JobState::PathText() const
{
	// HOME: where the server is started, and the one place a typed HOME
	// leads to.
	std::string text = "HOME";
	for (const std::string& name : path)
		text += "/" + Charset::ToUtf8(name);
	return text;
}

std::optional<int> JobState::FreeMemory() const
{
	std::lock_guard lock(fFreeMemoryLock);
	return fFreeMemory;
}

void JobState::SetFreeMemory(int bytes)
{
	std::lock_guard lock(fFreeMemoryLock);
	fFreeMemory = bytes;
}
