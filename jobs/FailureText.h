// SPDX-License-Identifier: GPL-3.0-or-later
// The one wording of a link's failure, for every job: why a transfer, a
// listing or a command did not go through, in the person's words.
#pragma once

#include "link/LinkFailure.h"

#include <string>

namespace FailureText {

// "the calculator did not answer", "the calculator said "..."": a clause
// to follow "Error sending X: " or "...failed: ". `ioError`, when not 0,
// tells why the local file could not be read or written.
std::string Cause(const LinkFailure& failure, int ioError = 0);

// The line's parity as the person set it: "even", "odd", "mark", "space"
// ("none" for none).
std::string ParityName(LineParity parity);

// A failure after which every later transfer would fail the same way.
bool LineGone(const LinkFailure& failure);

}  // namespace FailureText
