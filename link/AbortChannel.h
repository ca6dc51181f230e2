// The abort channel: a progress window stops the running transfer by leaving
// a notice in the application thread's mailbox, which the transfer loops poll
// between blocks (any waiting message counts).
#pragma once

#include "platform/Mailbox.h"
#include "platform/Message.h"

// The thread that runs every job, and so every transfer. The application sets
// it to its own thread as it starts; until then it names no thread.
extern ThreadId main_thread;

inline constexpr uint32_t kAbortNotice = FourCC("MABA");

// Sends the abort notice to main_thread. Never waits: a notice sent while an
// earlier one still waits is dropped, since that one already stops the next
// poll, and a window that sends while holding its lock must not get stuck.
SendResult SendAbortNotice();
