#include "link/AbortChannel.h"

ThreadId main_thread = -1;

SendResult SendAbortNotice()
{
	return SendData(main_thread, int32_t(kAbortNotice));
}
