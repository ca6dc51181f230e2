// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator server's command frames and the queries that are one
// command and its reply: the directory listing, the free memory and a
// command line to execute.
#pragma once

#include "link/DirEntry.h"
#include "link/LinkResult.h"

#include <string>
#include <string_view>
#include <vector>

class LinkLine;
struct SerialResult;

class ServerQueries {
public:
	explicit ServerQueries(LinkLine& line) : fLine(line) {}
	ServerQueries(const ServerQueries&) = delete;
	ServerQueries& operator=(const ServerQueries&) = delete;

	// Command frames; PORT_FAILED when the port did not take the frame.
	LinkResult SendCommand(char letter, const void* payload, unsigned long length);
	// The letter with a name packet of `text`; NAME_TOO_LONG, with nothing
	// sent, when the text does not fit.
	LinkResult SendNamedCommand(char letter, std::string_view text);

	// The entries of the current directory, in the calculator's order.
	LinkResult List(std::vector<DirEntry>& listing);
	// NO_ANSWER, the figure untouched, also for a reply without digits.
	LinkResult GetFreeMem(int* freeMemory);
	LinkResult ExecuteCommand(std::string command);

private:
	// A reply that began but did not come whole (`read` ended it): taken
	// off the line and acknowledged, so the server is not left holding it
	// for the next command to answer.
	LinkResult GiveUpReply(const SerialResult& read);

	LinkLine& fLine;
};
