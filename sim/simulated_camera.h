#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge_register_file.h"
#include "camera_descriptors.h"
#include "control_faults.h"
#include "control_record.h"
#include "install/products.h"
#include "picture_stream.h"
#include "quant_banks.h"
#include "serial_bus_master.h"
#include "sim_eeprom.h"
#include "sim_sensor.h"
#include "stream_camera.h"
#include "usb/usb_device.h"
#include "usb/usb_host.h"

namespace vxcam::sim {

// What the simulated camera is. forProduct() (camera_products.h) builds the camera of one of
// the installation's products on a given bridge variant.
struct SimulatedCameraConfig {
    uint16_t idVendor = 0x1B3F;
    uint16_t idProduct = 0x2D31;
    uint8_t alternates = 9;  // settings of interface 0, 1..9 (clamped)
    // What register 0x00 answers while register 0xF1 bit 0 is set, and while it is clear.
    uint8_t chipIdPowerBitSet = 0x11;
    uint8_t chipIdPowerBitClear = 0x11;
    // The sensor on the serial bus (the default product's); none: no chip answers at a
    // sensor address.
    std::optional<install::SensorType> sensor = install::kHV7131R;
    // The module's EEPROM at serial address 0x50; none: not fitted.
    std::optional<EepromOptions> eeprom = EepromOptions{};
    // Reads of register 0x08 that still see a serial transfer running (0: done at once).
    uint32_t serialCompletionDelay = 0;
    // What the host reports for the camera's device object, most specific identifier first
    // (see camera_products.h). The camera itself does not use them.
    std::vector<std::u16string> hardwareIds;
    std::u16string driverKeyName;
};

// The devices on the camera's serial bus, for inspection under the camera's lock.
struct SerialDevices {
    SerialBusMaster& master;
    SimSensor* sensor;  // null when none is fitted
    SimEeprom* eeprom;  // null when none is fitted
};

// The camera on the USB bus: its descriptors, configuration and interface selection, the
// vendor requests that read and write the bridge registers, and planned faults. It answers
// on the host's controller thread; tests drive it (faults, data, inspection) from theirs.
// Video and button transfers wait until data is fed, their pipe is aborted or the camera is
// unplugged.
//
// The bridge's serial master (registers 0x08..0x0F) reaches the configured sensor and EEPROM;
// their state changes on the controller thread with the camera locked, and the accessors
// below read it under the same lock.
//
// While attached, the camera's PictureStream (pictureStream()) sends the compressed picture
// stream on pipe 0 or 1 as soon as the driver turns video on (register 0x01 bit 2); tests
// configure its pacing, scene and faults and read its record there. feed() delivers bytes of
// a test's own on any pipe.
class SimulatedCamera final : public usb::UsbDevice, private StreamCamera {
public:
    using Config = SimulatedCameraConfig;

    // Vendor requests: bRequest of a register read (IN) and a register write (OUT).
    static constexpr uint8_t kReadRegisters = 0x00;
    static constexpr uint8_t kWriteRegisters = 0x08;

    explicit SimulatedCamera(const SimulatedCameraConfig& config = {});
    ~SimulatedCamera() override;
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // usb::UsbDevice
    usb::ControlResult controlTransfer(const usb::USB_SETUP_PACKET& setup, uint8_t* data) override;
    std::span<const uint8_t> configurationDescriptor() const override { return config_; }
    void attached(usb::UsbHost* host) override;

    const SimulatedCameraConfig& settings() const { return settings_; }
    std::span<const uint8_t> deviceDescriptor() const { return device_; }
    static constexpr uint8_t endpointOfPipe(uint32_t pipe) { return uint8_t(0x81 + pipe); }
    uint8_t configurationValue() const;  // 0 unconfigured
    uint8_t alternateSetting() const;

    // ---- Bridge registers ----
    uint8_t registerValue(uint16_t reg) const;
    void setRegister(uint16_t reg, uint8_t value);  // all bits, no side effect
    // Hooks run on the controller thread with the camera locked; they may use the file
    // they are given but not call the camera.
    void onRegisterWrite(uint16_t reg, BridgeRegisterFile::WriteHook hook);
    void onRegisterRead(uint16_t reg, BridgeRegisterFile::ReadHook hook);

    // ---- Serial bus, sensor and EEPROM ----
    std::vector<SerialTransfer> serialLog() const;
    void clearSerialLog();
    void setSerialCompletionDelay(uint32_t reads);
    bool hasSensor() const;
    std::vector<SensorRegisterAccess> sensorAccesses() const;  // empty without a sensor
    void clearSensorAccesses();
    SensorView sensorView() const;
    // Exposure, gains and timing as the sensor's and the bridge's registers set them now.
    SensorExposure sensorExposure() const;
    uint16_t sensorRegister(uint8_t reg) const;  // current page; 0 without a sensor
    void setSensorRegister(uint8_t reg, uint16_t value);
    std::optional<std::array<uint8_t, SimEeprom::kSize>> eepromContent() const;
    void programEeprom(const EepromOptions& options);  // nothing without an EEPROM
    // Runs `f(SerialDevices&)` with the camera locked. `f` must not call the camera, nor keep
    // references past its return.
    template <typename F>
    decltype(auto) withSerialDevices(F&& f) {
        std::lock_guard lock(mutex_);
        SerialDevices devices{serialBus_, sensor_.get(), eeprom_.get()};
        return std::forward<F>(f)(devices);
    }

    // ---- Faults (counts from now: 1 = the next control request) ----
    void refuseControlRequest(uint32_t nth);       // stalls it
    void notRespond(uint32_t times);               // USBD_STATUS_DEV_NOT_RESPONDING
    void neverAnswerControlRequest(uint32_t nth);  // stays pending until cancelled
    void shortenControlRead(uint32_t nth, uint32_t bytes);
    void clearFaults();
    // SET_INTERFACE to this alternate setting is refused (not enough bandwidth).
    void refuseAlternate(uint8_t alternate, bool refused = true);
    // Stalls a pipe of the selected alternate until it is reset. False when not configured.
    bool stallPipe(uint32_t pipe);

    // ---- The picture stream ----
    PictureStream& pictureStream() { return *stream_; }
    // The quantisation tables of bank 0 or 1 as the compressor would use them now.
    QuantTables quantBank(uint32_t bank) const;

    // ---- Data for the IN pipes ----
    // Completes the oldest transfer waiting on the pipe with `data`. False when none waits.
    bool feed(uint32_t pipe, std::span<const uint8_t> data);

    // ---- Record of control requests ----
    std::vector<ControlRecord> controlLog() const;
    std::vector<ControlRecord> vendorLog() const;
    void clearControlLog();

private:
    // StreamCamera
    StreamControls streamControls() const override;
    FrameInputs frameInputs() const override;
    void frameRendered(const FrameMeasurements& measured) override;
    // The sensor's exposure as its and the bridge's registers set it; the camera locked, a
    // sensor fitted.
    SensorExposure exposureLocked() const;

    usb::ControlResult standardRequest(const usb::USB_SETUP_PACKET& setup, uint8_t* data);
    usb::ControlResult vendorRequest(const usb::USB_SETUP_PACKET& setup, uint8_t* data);
    usb::UsbHost* host() const;

    const SimulatedCameraConfig settings_;
    const std::vector<uint8_t> device_;
    const uint8_t alternates_;
    const std::vector<uint8_t> config_;

    mutable std::mutex mutex_;
    usb::UsbHost* host_ = nullptr;
    uint8_t configuration_ = 0;
    uint8_t alternate_ = 0;
    uint32_t refusedAlternates_ = 0;  // bit per alternate setting
    BridgeRegisterFile registers_;
    SerialBusMaster serialBus_{registers_};
    std::unique_ptr<SimSensor> sensor_;
    std::unique_ptr<SimEeprom> eeprom_;
    ControlFaults faults_;
    std::vector<ControlRecord> log_;
    QuantBanks banks_;
    SensorView sensorPowerOn_;
    // Last: its thread reads the members above, so it ends before they go.
    std::unique_ptr<PictureStream> stream_;
};

}  // namespace vxcam::sim
