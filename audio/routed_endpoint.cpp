/*
 * Sends each call to one of two owned endpoints, one for shared mode and one for exclusive mode,
 * and builds the desktop factory that picks a routed pair or plain ALSA at each open. The mode
 * flag starts shared and only initialize sets it.
 */
#include "audio/routed_endpoint.h"

#include "audio/pipewire_endpoint.h"

Routed_Endpoint::Routed_Endpoint(std::unique_ptr<Endpoint> shared, std::unique_ptr<Endpoint> exclusive)
    : shared_side(std::move(shared)), exclusive_side(std::move(exclusive))
{
}

bool Routed_Endpoint::activate()
{
    // Both sides are always activated, so either is ready whichever mode initialize picks later;
    // only the current side's result is returned.
    const bool shared_ready = shared_side->activate();
    const bool exclusive_ready = exclusive_side->activate();
    return exclusive_active ? exclusive_ready : shared_ready;
}

Format_Query Routed_Endpoint::is_format_supported(bool exclusive, const Stream_Format& format)
{
    return (exclusive ? exclusive_side : shared_side)->is_format_supported(exclusive, format);
}

Initialize_Result Routed_Endpoint::initialize(bool exclusive, int64_t duration, const Stream_Format& format)
{
    exclusive_active = exclusive;
    return active().initialize(exclusive, duration, format);
}

Endpoint_Factory desktop_endpoint_factory(Alsa_Device_Names names)
{
    return [names]() -> std::unique_ptr<Endpoint> {
        auto alsa = std::make_unique<Alsa_Endpoint>(names);
        // Asked at every open, so a server that started or went away since
        // the last track is seen.
        if (auto pipewire = Pipewire_Endpoint::connect())
            return std::make_unique<Routed_Endpoint>(std::move(pipewire), std::move(alsa));
        return alsa;
    };
}
