// SPDX-License-Identifier: GPL-3.0-or-later
// The port, and each job handed to its family.
#include "jobs/Jobs.h"

#include "jobs/DirectoryJobs.h"
#include "jobs/PortHolders.h"
#include "jobs/Servers.h"
#include "jobs/TransferJobs.h"

#include "link/CalculatorLink.h"
#include "link/ServerProbe.h"
#include "link/Timing.h"
#include "platform/SerialPort.h"
#include "settings/ServerMemory.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <grp.h>
#include <sys/stat.h>

Jobs::Jobs(Dialogue& dialogue) : fState(dialogue) {}

Jobs::~Jobs() = default;

// The port.

Outcome Jobs::OpenPort(const std::string& device, DataRate rate, ServerProtocol protocol)
{
	assert(fState.OnJobThread());
	ClosePort();
	fState.port->SetTimeout(Timing::kPortTimeout);
	// Set before the open, so the device is configured once, at this rate.
	if (fState.port->SetDataRate(rate) != SerialError::None)
		return Outcome::Failure(std::string("Can't open serial port!\n")
			+ "The serial port does not offer the speed chosen; choose another one "
			+ fState.dialogue.Where(Setting::Speed) + ".");
	if (fState.port->Open(device) != SerialError::None)
		return Outcome::Failure("Can't open serial port!\n" + PortFailureAdvice(device));
	fState.port->ClearOutput();
	fState.port->ClearInput();
	fState.portOpen = true;
	fState.warnedHolders.clear();
	WarnOfOtherHolders();
	fDevice = device;
	fState.chosen = protocol;
	fState.UseServer(protocol);
	// Found now when it answers; otherwise before the next job, when the
	// person may have started it.
	if (protocol == ServerProtocol::Auto)
		FindServer();
	return {};
}

void Jobs::SetLineParity(LineParity parity)
{
	fState.parity = parity;
	fState.UseServer(fState.serving);
}

Outcome Jobs::FindServer()
{
	if (!fState.portOpen || fState.serving != ServerProtocol::Auto)
		return {};
	// The one that answered last on this port first, then the others in
	// the table's order.
	ServerProtocol last = ServerProtocol::Auto;
	if (fMemory)
		last = fMemory->Recall(fDevice).value_or(ServerProtocol::Auto);
	std::vector<const Servers::Server*> order;
	for (const Servers::Server& server : Servers::All()) {
		if (server.id == last)
			order.insert(order.begin(), &server);
		else
			order.push_back(&server);
	}
	std::vector<const ServerProbe::Question*> questions;
	for (const Servers::Server* server : order)
		questions.push_back(&server->probe);
	std::optional<size_t> found = ServerProbe::Find(*fState.port, questions, fState.parity);
	if (!found)
		return Outcome::Failure(kNoServer, Concern::NotServing);
	fState.UseServer(order[*found]->id);
	if (fMemory && order[*found]->id != last)
		fMemory->Remember(fDevice, order[*found]->id);
	return {};
}

void Jobs::WarnOfOtherHolders()
{
	assert(fState.OnJobThread());
	if (!fState.portOpen)
		return;
	std::vector<PortHolder> unwarned;
	for (const PortHolder& holder : fState.port->OtherHolders()) {
		if (fState.warnedHolders.insert(holder.pid).second)
			unwarned.push_back(holder);
	}
	if (!unwarned.empty())
		fState.dialogue.Report(AlertKind::Warning, PortHolders::SharedWarning(fState.port->Name(), unwarned));
}

void Jobs::ClosePort()
{
	fState.port->Close();
	fState.portOpen = false;
	fState.UseServer(fState.chosen);
}

void Jobs::UseLink(std::unique_ptr<CalculatorLink> link, ServerProtocol serving)
{
	fState.link = std::move(link);
	fState.chosen = fState.serving = serving;
	fState.portOpen = true;
}

std::string Jobs::PortFailureAdvice(const std::string& device) const
{
	const std::string where = fState.dialogue.Where(Setting::Port);
	if (device.empty())
		return "No serial port is chosen: choose one " + where + ".";
	std::string path = SerialPort::DevicePath(device);
	const std::string& shown = device;
	switch (fState.port->LastError()) {
		case SerialError::NotFound:
			return "There is no serial port \"" + shown + "\". Is the cable or adapter plugged in? "
				"Otherwise choose another port " + where + ".";
		case SerialError::Busy:
			if (!fState.port->Holders().empty())
				return "The serial port \"" + shown + "\" is in use by another program: "
					+ PortHolders::Listed(fState.port->Holders())
					+ ". Close that program, or choose another port " + where + ".";
			return "The serial port \"" + shown + "\" is in use by another program. "
				"Close that program, or choose another port " + where + ".";
		case SerialError::PermissionDenied: {
			struct stat node;
			std::string group;
			if (::stat(path.c_str(), &node) == 0) {
				if (const struct group* entry = ::getgrgid(node.st_gid))
					group = entry->gr_name;
			}
			if (group.empty() || group == "root")
				return "You may not use the serial port \"" + shown + "\" (" + path + "). "
					"Ask for access to it, then log in again.";
			return "You may not use the serial port \"" + shown + "\" (" + path + "). "
				"Join the group \"" + group + "\" (sudo usermod -aG " + group + " $USER), "
				"then log out and in again.";
		}
		case SerialError::NotATerminal:
			return "\"" + shown + "\" (" + path + ") is no serial port: choose another one " + where + ".";
		default:
			break;
	}
	std::string text = fState.port->ErrorText();
	return "The serial port \"" + shown + "\" could not be opened" + (text.empty() ? "." : ": " + text + ".");
}

std::optional<int> Jobs::FreeMemory() const
{
	return fState.FreeMemory();
}

// The jobs.

Jobs::Listing Jobs::ReadDir(const std::function<void(const Listing&)>& show)
{
	if (Outcome found = FindServer(); !found.Done()) {
		fState.Problem(found.text, found.concern);
		Listing listing;
		listing.outcome.status = Outcome::Status::Failed;
		return listing;
	}
	return DirectoryJobs::ReadDir(fState, show);
}

Outcome Jobs::EnterDir(const DirEntry& item)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return DirectoryJobs::EnterDir(fState, item);
}

Outcome Jobs::ParentDir()
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return DirectoryJobs::ParentDir(fState);
}

Outcome Jobs::Delete(const DeleteInput& input)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return DirectoryJobs::Delete(fState, input);
}

Jobs::ExecuteOutcome Jobs::Execute(const std::string& command, bool readAfter)
{
	if (Outcome found = FindServer(); !found.Done()) {
		ExecuteOutcome outcome;
		static_cast<Outcome&>(outcome) = found;
		return outcome;
	}
	return DirectoryJobs::Execute(fState, command, readAfter);
}

Jobs::SendOutcome Jobs::Send(const SendInput& input)
{
	if (Outcome found = FindServer(); !found.Done()) {
		SendOutcome outcome;
		static_cast<Outcome&>(outcome) = found;
		return outcome;
	}
	return TransferJobs::Send(fState, input);
}

Outcome Jobs::Receive(const ReceiveInput& input)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return TransferJobs::Receive(fState, input);
}

Jobs::StoreTextOutcome Jobs::StoreText(const StoreTextInput& input, const std::function<void(const Listing&)>& show)
{
	if (Outcome found = FindServer(); !found.Done()) {
		fState.Problem(found.text, found.concern);
		StoreTextOutcome outcome;
		static_cast<Outcome&>(outcome) = Outcome::Failure("Nothing was sent.");
		return outcome;
	}
	return TransferJobs::StoreText(fState, input, show);
}

Outcome Jobs::UpgradeROM(const std::string& path)
{
	return TransferJobs::UpgradeROM(fState, path);
}

Outcome Jobs::Backup(const BackupJobs::BackupInput& input)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return TransferJobs::Backup(fState, input);
}

Outcome Jobs::Restore(const BackupJobs::RestoreInput& input, bool readAfter)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return TransferJobs::Restore(fState, input, readAfter);
}

Outcome Jobs::Sync(const BackupJobs::SyncInput& input)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return TransferJobs::Sync(fState, input);
}

Outcome Jobs::Look(const std::vector<DirEntry>& items,
	const ObjectJobs::LookShow& show)
{
	if (Outcome found = FindServer(); !found.Done())
		return found;
	return TransferJobs::Look(fState, items, show);
}
