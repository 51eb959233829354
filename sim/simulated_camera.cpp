/*
 * Emulates the camera as a USB device. Each control transfer from the host's controller thread
 * first consults the fault plan. It then goes to standard handling (descriptors, configuration,
 * interface, endpoint halt) or to vendor reads and writes of the bridge register file, and is
 * logged with its outcome. The register file drives the serial bus master that reaches the
 * optional sensor and EEPROM. Through the private StreamCamera side, the PictureStream takes
 * snapshots of registers, quantisation banks and sensor exposure, and hands each frame's
 * measurements back to the sensor's auto control. One mutex guards all mutable state, and every
 * accessor below takes it.
 */
#include "simulated_camera.h"

#include <algorithm>
#include <cstring>

#include "igt99268_auto_control.h"
#include "sensor_photometry.h"

namespace vxcam::sim {
namespace {

using usb::ControlOutcome;
using usb::ControlResult;

// Bit 0 of this register chooses which of the config's two chip-id values register 0x00 reports.
constexpr uint16_t kPowerStateRegister = 0xF1;

// An acknowledged result carries the number of data-stage bytes, 0 for requests without data.
ControlResult ack(uint32_t length = 0) { return {ControlOutcome::Ack, length}; }
ControlResult stall() { return {ControlOutcome::Stall, 0}; }

}  // namespace

// Member order matters: alternates_ is clamped to 1..kMaxAlternates before config_ is built from
// it, so a config asking for 0 alternates describes 1.
SimulatedCamera::SimulatedCamera(const SimulatedCameraConfig& config)
    : settings_(config),
      device_(CameraDescriptors::device(config.idVendor, config.idProduct)),
      alternates_(std::clamp<uint8_t>(config.alternates, 1, CameraDescriptors::kMaxAlternates)),
      config_(CameraDescriptors::configuration(alternates_)) {
    // The hook copies both chip-id values and chooses between them at every read, so a driver sees
    // 0x00 change as soon as bit 0 of 0xF1 changes.
    registers_.onRead(0x00, [set = config.chipIdPowerBitSet, clear = config.chipIdPowerBitClear](
                                const BridgeRegisterFile& file, uint16_t) {
        return (file.value(kPowerStateRegister) & 1) != 0 ? set : clear;
    });
    if (config.sensor) {
        sensor_ = std::make_unique<SimSensor>(*config.sensor);
        serialBus_.attach(*sensor_);
    }
    if (config.eeprom) {
        eeprom_ = std::make_unique<SimEeprom>(*config.eeprom);
        serialBus_.attach(*eeprom_);
    }
    serialBus_.setCompletionDelay(config.serialCompletionDelay);
    // sensorPowerOn_ keeps the sensor's view from before any driver access; frameInputs passes
    // this same snapshot with every frame.
    if (sensor_) {
        sensorPowerOn_ = sensor_->view();
    }
    // The cast reaches the private StreamCamera base, which only code inside the class can name.
    stream_ = std::make_unique<PictureStream>(static_cast<StreamCamera&>(*this));
}

// The stream loses its host before any member is destroyed.
SimulatedCamera::~SimulatedCamera() { stream_->attach(nullptr); }

// A new host, or null on unplug, returns the device to unconfigured with alternate 0; the stream
// is told only after the lock is released.
void SimulatedCamera::attached(usb::UsbHost* host) {
    {
        std::lock_guard lock(mutex_);
        host_ = host;
        configuration_ = 0;
        alternate_ = 0;
    }
    stream_->attach(host);
}

StreamControls SimulatedCamera::streamControls() const {
    std::lock_guard lock(mutex_);
    // Streaming needs a host and a nonzero configuration; video is on while bit 2 of register 0x01
    // is set, e.g. 0x04 or 0x05.
    return {host_ != nullptr && configuration_ != 0, (registers_.value(0x01) & 0x04) != 0, alternate_};
}

FrameInputs SimulatedCamera::frameInputs() const {
    std::lock_guard lock(mutex_);
    FrameInputs in;
    // Window sizes count 16-pixel units: 0x15 keeps 6 bits, so 0x28 gives 640 and the maximum
    // gives 1008; 0x16 keeps 5 bits, so 0x1E gives 480.
    in.windowWidth = uint32_t(registers_.value(0x15) & 0x3F) * 16;
    in.windowHeight = uint32_t(registers_.value(0x16) & 0x1F) * 16;
    // Scale is bits 4..5 of register 0x18, so 0..3; 0x20 gives 2.
    in.scale = (registers_.value(0x18) >> 4) & 3;
    in.bank = QuantBanks::selected(registers_);
    in.tables = banks_.bank(in.bank);
    // The three gains come from 0x05, 0x07 and 0x06 in that order, not ascending.
    in.bridgeGain = {registers_.value(0x05), registers_.value(0x07), registers_.value(0x06)};
    in.colour = BridgeColourRegisters::read(registers_);
    // Without a sensor, sensor and exposure keep their defaults.
    if (sensor_) {
        in.sensor = sensor_->view();
        in.exposure = exposureLocked();
    }
    in.sensorPowerOn = sensorPowerOn_;
    return in;
}

SensorExposure SimulatedCamera::sensorExposure() const {
    std::lock_guard lock(mutex_);
    return sensor_ ? exposureLocked() : SensorExposure{};
}

// The caller holds mutex_ and has checked sensor_, which is dereferenced here unconditionally.
SensorExposure SimulatedCamera::exposureLocked() const {
    return SensorPhotometry::measure(*sensor_, {registers_.value(0x01), registers_.value(0x17)});
}

void SimulatedCamera::frameRendered(const FrameMeasurements& measured) {
    std::lock_guard lock(mutex_);
    if (sensor_) {
        // Auto control adjusts the sensor under the lock, so it cannot interleave with serial
        // transfers made by control requests.
        Igt99268AutoControl::afterFrame(*sensor_, measured);
    }
}

QuantTables SimulatedCamera::quantBank(uint32_t bank) const {
    std::lock_guard lock(mutex_);
    return banks_.bank(bank);
}

usb::UsbHost* SimulatedCamera::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

ControlResult SimulatedCamera::controlTransfer(const usb::USB_SETUP_PACKET& setup, uint8_t* data) {
    std::lock_guard lock(mutex_);
    ControlRecord record{setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
                         setup.wLength, {}, ControlOutcome::Ack};
    const bool in = record.isIn();
    // OUT payloads are recorded before handling; a null buffer leaves the record's data empty.
    if (!in && data != nullptr) {
        record.data.assign(data, data + setup.wLength);
    }
    // The fault plan advances once per request of any kind, so an nth count covers standard and
    // vendor requests alike.
    ControlFaults::Decision decision = faults_.next();
    ControlResult result;
    // A faulted request is never handled: registers and configuration stay unchanged.
    if (decision.outcome != ControlOutcome::Ack) {
        result = {decision.outcome, 0};
    } else if ((setup.bmRequestType & usb::kRequestTypeMask) == usb::kRequestTypeStandard) {
        result = standardRequest(setup, data);
    } else if ((setup.bmRequestType & usb::kRequestTypeMask) == usb::kRequestTypeVendor) {
        result = vendorRequest(setup, data);
    } else {
        result = stall();
    }
    // Only acknowledged IN results are trimmed: a device descriptor read of 18 bytes under a limit
    // of 8 reports 8, and the log keeps those 8 bytes.
    if (in && result.outcome == ControlOutcome::Ack) {
        result.length = std::min(result.length, decision.lengthLimit);
        record.data.assign(data, data + result.length);
    }
    record.outcome = result.outcome;
    log_.push_back(std::move(record));
    return result;
}

ControlResult SimulatedCamera::standardRequest(const usb::USB_SETUP_PACKET& setup, uint8_t* data) {
    const uint8_t recipient = setup.bmRequestType & usb::kRecipientMask;
    switch (setup.bRequest) {
        case usb::USB_REQUEST_GET_DESCRIPTOR: {
            const uint8_t type = uint8_t(setup.wValue >> 8);
            const uint8_t index = uint8_t(setup.wValue);
            const std::vector<uint8_t>* source = nullptr;
            // Only index 0 of the device and configuration descriptors exists; any other type or
            // index stalls, as does an OUT request.
            if (type == usb::USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
                source = &device_;
            } else if (type == usb::USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) {
                source = &config_;
            }
            if (source == nullptr || (setup.bmRequestType & usb::kRequestDirectionIn) == 0) {
                return stall();
            }
            // A host asking 9 bytes of a longer configuration descriptor gets just its first 9.
            const uint32_t n = std::min<uint32_t>(setup.wLength, uint32_t(source->size()));
            std::memcpy(data, source->data(), n);
            return ack(n);
        }
        case usb::USB_REQUEST_SET_CONFIGURATION:
            // Only 0 (unconfigured) and 1 are accepted, and each accepted value resets the
            // alternate setting to 0.
            if (recipient != usb::kRecipientDevice || setup.wValue > 1) {
                return stall();
            }
            configuration_ = uint8_t(setup.wValue);
            alternate_ = 0;
            return ack();
        case usb::USB_REQUEST_SET_INTERFACE: {
            // The request stalls when unconfigured, for an interface other than 0, for a setting
            // at or beyond alternates_ (with 9, wValue 9 stalls), or when the setting's refusal
            // bit is set.
            if (recipient != usb::kRecipientInterface || configuration_ == 0 || setup.wIndex != 0 ||
                setup.wValue >= alternates_ || (refusedAlternates_ >> setup.wValue & 1) != 0) {
                return stall();
            }
            alternate_ = uint8_t(setup.wValue);
            return ack();
        }
        case usb::USB_REQUEST_CLEAR_FEATURE: {
            // Only endpoints from the isochronous to the interrupt one, inclusive, are the
            // camera's; clearing their halt is acknowledged without changing any state.
            const bool ourEndpoint = setup.wIndex >= CameraDescriptors::kIsoEndpoint &&
                                     setup.wIndex <= CameraDescriptors::kInterruptEndpoint;
            if (recipient != usb::kRecipientEndpoint || setup.wValue != usb::USB_FEATURE_ENDPOINT_STALL ||
                !ourEndpoint) {
                return stall();
            }
            return ack();
        }
        default:
            return stall();
    }
}

ControlResult SimulatedCamera::vendorRequest(const usb::USB_SETUP_PACKET& setup, uint8_t* data) {
    const bool in = (setup.bmRequestType & usb::kRequestDirectionIn) != 0;
    const uint32_t first = setup.wValue;
    const uint32_t count = setup.wLength;
    // Both operands come from 16-bit fields, so the sum cannot wrap. Starting at 0xF0 with count
    // 0x20 stalls if it passes kRegisterCount, and zero-length requests stall too.
    if ((setup.bmRequestType & usb::kRecipientMask) != usb::kRecipientInterface || setup.wIndex != 0 ||
        count == 0 || first + count > BridgeRegisterFile::kRegisterCount) {
        return stall();
    }
    if (in && setup.bRequest == kReadRegisters) {
        for (uint32_t i = 0; i < count; ++i) {
            // read() is used here rather than value(), matching the path a driver's read takes
            // through the file.
            data[i] = registers_.read(uint16_t(first + i));
        }
        return ack(count);
    }
    if (!in && setup.bRequest == kWriteRegisters) {
        for (uint32_t i = 0; i < count; ++i) {  // ascending: side effects see the bytes below
            const uint16_t reg = uint16_t(first + i);
            // The bank selector gets both the old value and the stored value read back after
            // write(), so it reacts to the change rather than to data[i] alone.
            const uint8_t before = registers_.value(reg);
            registers_.write(reg, data[i]);
            if (reg == QuantBanks::kSelectRegister) {
                banks_.selectWritten(before, registers_.value(reg), registers_);
            }
        }
        return ack(count);
    }
    // A bRequest that does not match the direction stalls.
    return stall();
}

uint8_t SimulatedCamera::configurationValue() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

uint8_t SimulatedCamera::alternateSetting() const {
    std::lock_guard lock(mutex_);
    return alternate_;
}

uint8_t SimulatedCamera::registerValue(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    return registers_.value(reg);
}

void SimulatedCamera::setRegister(uint16_t reg, uint8_t value) {
    std::lock_guard lock(mutex_);
    // Unlike a vendor write, set() does not involve bank selection.
    registers_.set(reg, value);
}

void SimulatedCamera::onRegisterWrite(uint16_t reg, BridgeRegisterFile::WriteHook hook) {
    std::lock_guard lock(mutex_);
    registers_.onWrite(reg, std::move(hook));
}

void SimulatedCamera::onRegisterRead(uint16_t reg, BridgeRegisterFile::ReadHook hook) {
    std::lock_guard lock(mutex_);
    registers_.onRead(reg, std::move(hook));
}

std::vector<SerialTransfer> SimulatedCamera::serialLog() const {
    std::lock_guard lock(mutex_);
    return serialBus_.log();
}

void SimulatedCamera::clearSerialLog() {
    std::lock_guard lock(mutex_);
    serialBus_.clearLog();
}

void SimulatedCamera::setSerialCompletionDelay(uint32_t reads) {
    std::lock_guard lock(mutex_);
    serialBus_.setCompletionDelay(reads);
}

bool SimulatedCamera::hasSensor() const {
    std::lock_guard lock(mutex_);
    return sensor_ != nullptr;
}

std::vector<SensorRegisterAccess> SimulatedCamera::sensorAccesses() const {
    std::lock_guard lock(mutex_);
    return sensor_ ? sensor_->accesses() : std::vector<SensorRegisterAccess>{};
}

void SimulatedCamera::clearSensorAccesses() {
    std::lock_guard lock(mutex_);
    if (sensor_) {
        sensor_->clearAccesses();
    }
}

SensorView SimulatedCamera::sensorView() const {
    std::lock_guard lock(mutex_);
    return sensor_ ? sensor_->view() : SensorView{};
}

uint16_t SimulatedCamera::sensorRegister(uint8_t reg) const {
    std::lock_guard lock(mutex_);
    return sensor_ ? sensor_->value(reg) : 0;
}

void SimulatedCamera::setSensorRegister(uint8_t reg, uint16_t value) {
    std::lock_guard lock(mutex_);
    if (sensor_) {
        sensor_->set(reg, value);
    }
}

std::optional<std::array<uint8_t, SimEeprom::kSize>> SimulatedCamera::eepromContent() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the EEPROM content, or nullopt when none is fitted.
    return eeprom_ ? std::optional(eeprom_->content()) : std::nullopt;
}

void SimulatedCamera::programEeprom(const EepromOptions& options) {
    std::lock_guard lock(mutex_);
    if (eeprom_) {
        eeprom_->program(options);
    }
}

void SimulatedCamera::refuseControlRequest(uint32_t nth) {
    std::lock_guard lock(mutex_);
    faults_.refuseNth(nth);
}

void SimulatedCamera::notRespond(uint32_t times) {
    std::lock_guard lock(mutex_);
    faults_.notRespond(times);
}

void SimulatedCamera::neverAnswerControlRequest(uint32_t nth) {
    std::lock_guard lock(mutex_);
    faults_.neverAnswerNth(nth);
}

void SimulatedCamera::shortenControlRead(uint32_t nth, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    faults_.shortenNth(nth, bytes);
}

void SimulatedCamera::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    // Refusals of alternate settings are lifted as well.
    refusedAlternates_ = 0;
}

void SimulatedCamera::refuseAlternate(uint8_t alternate, bool refused) {
    std::lock_guard lock(mutex_);
    // The shift needs alternate below 32; SET_INTERFACE consults only bits below alternates_.
    const uint32_t bit = 1u << alternate;
    refusedAlternates_ = refused ? refusedAlternates_ | bit : refusedAlternates_ & ~bit;
}

bool SimulatedCamera::stallPipe(uint32_t pipe) {
    // host() releases the lock before the host is called, so the camera is unlocked while the host
    // works; pipe 1 maps to endpoint 0x82.
    usb::UsbHost* bus = host();
    return bus != nullptr && bus->haltEndpoint(endpointOfPipe(pipe));
}

bool SimulatedCamera::feed(uint32_t pipe, std::span<const uint8_t> data) {
    usb::UsbHost* bus = host();
    return bus != nullptr && bus->deliver(endpointOfPipe(pipe), data);
}

std::vector<ControlRecord> SimulatedCamera::controlLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<ControlRecord> SimulatedCamera::vendorLog() const {
    std::lock_guard lock(mutex_);
    std::vector<ControlRecord> vendor;
    // The vendor records are copied under the lock, keeping their order.
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(vendor),
                 [](const ControlRecord& r) { return r.isVendor(); });
    return vendor;
}

void SimulatedCamera::clearControlLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace vxcam::sim
