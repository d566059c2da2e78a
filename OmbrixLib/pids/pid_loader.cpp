#include "OmbrixLib/pids/pid_loader.hpp"

namespace ombrix {

using P = PidLoader;

const std::map<std::uint16_t, std::string_view> PIDInfoGetter::GETTER = {
    {P::E120_SUPPORTED_PARAMETERS, "get_parameters_information"},
    {P::E120_DEVICE_MODEL_DESCRIPTION, "get_model_description"},
    {P::E120_MANUFACTURER_LABEL, "get_manufacturer_label"},
    {P::E120_DEVICE_LABEL, "get_device_label"},
    {P::E120_SOFTWARE_VERSION_LABEL, "get_software_version_label"},
    {P::E120_BOOT_SOFTWARE_VERSION_LABEL, "get_boot_version_label"},
    {P::E120_DMX_PERSONALITY, "get_personality"},
    {P::E120_DMX_PERSONALITY_DESCRIPTION, "get_personalities_description"},
    {P::E120_DMX_START_ADDRESS, "get_start_address"},
    {P::E120_SLOT_DESCRIPTION, "get_slots_description"},
    {P::E137_1_DMX_STARTUP_MODE, "get_dmx_startup_mode"},
    {P::E120_SENSOR_DEFINITION, "get_sensors_definition"},
    {P::E120_SENSOR_VALUE, "get_sensors_value"},
    {P::E137_1_OUTPUT_RESPONSE_TIME, "get_output_response_time"},
    {P::E120_IDENTIFY_DEVICE, "get_identify"},
    {P::ADD_FAN, "get_fan"},
    {P::PWM_PIN_MIRRORED, "get_pwm_pin_mirrored"},
    {P::FACTORY_MODE, "get_factory_mode"},
    {P::POWER_LIMIT_PERCENT, "get_power_limit"},
    {P::SIP_ACTIVE, "get_sip_active"},
    {P::PWM_FREQUENCY, "get_pwm_frequency"},
    {P::PWM_SCALES, "get_pwm_scale"},
    {P::PWM_POLARITY, "get_pwm_polarity"},
    {P::LED_PANEL_TYPE, "get_panel_type"},
    {P::FITTING_LENGTH, "get_fitting_length"},
    {P::LED_LUMINAIRE_TYPE, "get_luminaire_type"},
    {P::REVERSE_FITTING_DIRECTION, "get_direction"},
    {P::UID_OVERRIDE, "get_uid_override"},
    {P::FIXTURE_ADDRESSED, "get_fixture_addressed"},
    {P::WOW_ID, "get_wow_id"},
    {P::NTC_THRESHOLD, "get_ntc_thresh"},
    {P::CHANNEL_SCALE, "get_channel_scale"},
    {P::SIP_INFO, "get_sip_info"},
    {P::SIP_TEST_INFO, "get_sip_test_info"},
    {P::POT_WIPER_VALUE, "get_pots_value"},
    {P::MONITOR_VALUES, "get_monitor_values"},
};

std::optional<std::string_view> PIDInfoGetter::get(std::uint16_t pid) {
  auto it = GETTER.find(pid);
  if (it == GETTER.end()) return std::nullopt;
  return it->second;
}

}  // namespace ombrix
