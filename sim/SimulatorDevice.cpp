// The serial layer's device "simulator": a virtual calculator in this process.
#include "sim/VirtualCalculator.h"

#include "platform/SerialPort.h"

#include <mutex>

namespace sim {

namespace {

std::mutex gDeviceLock;
Options gOptions;
std::shared_ptr<VirtualCalculator> gInstance;

std::string Provide(std::string& failure)
{
	std::lock_guard guard(gDeviceLock);
	// The same calculator stays on the cable while the program closes and
	// reopens its port; one that hung up is replaced, as if plugged in again.
	if (gInstance && gInstance->Running() && !gInstance->HungUp())
		return gInstance->SlavePath();
	auto calculator = std::make_shared<VirtualCalculator>(gOptions);
	if (!calculator->Start(&failure))
		return "";
	gInstance = calculator;
	return gInstance->SlavePath();
}

}  // namespace

void RegisterSimulatorDevice(Options options)
{
	{
		std::lock_guard guard(gDeviceLock);
		gOptions = std::move(options);
	}
	SerialPort::RegisterDevice({kDeviceName, kDeviceDescription}, Provide);
}

void UnregisterSimulatorDevice()
{
	SerialPort::UnregisterDevice(kDeviceName);
	std::shared_ptr<VirtualCalculator> instance;
	{
		std::lock_guard guard(gDeviceLock);
		instance = std::move(gInstance);
	}
	if (instance)
		instance->Stop();
}

std::shared_ptr<VirtualCalculator> SimulatorInstance()
{
	std::lock_guard guard(gDeviceLock);
	return gInstance;
}

}  // namespace sim
