// SPDX-License-Identifier: MIT
#pragma once
// The libmosquitto calls the link makes on a live client, behind one small interface so
// a test can make a single call misbehave (a publish that queues its message and then
// reports the connection lost) while everything else is the real library. Each returns
// what the library call does. Setting the client up (credentials, TLS, callbacks) is
// not here: it happens once, before any of these.

struct mosquitto;

namespace vemora {

class IMqttOps {
public:
    virtual ~IMqttOps() = default;
    virtual int Publish(mosquitto* client, int* mid, const char* topic, int length,
                        const void* payload, int qos, bool retain) = 0;
    virtual int WillSet(mosquitto* client, const char* topic, int length, const void* payload,
                        int qos, bool retain) = 0;
    virtual int ConnectAsync(mosquitto* client, const char* host, int port, int keepAlive) = 0;
    virtual int ReconnectAsync(mosquitto* client) = 0;
    virtual int Disconnect(mosquitto* client) = 0;
    virtual int Socket(mosquitto* client) = 0;
    virtual bool WantWrite(mosquitto* client) = 0;
    virtual int LoopRead(mosquitto* client) = 0;
    virtual int LoopWrite(mosquitto* client) = 0;
    virtual int LoopMisc(mosquitto* client) = 0;
};

// The library itself; a test derives from it to wrap one call.
class CMosquittoOps : public IMqttOps {
public:
    int Publish(mosquitto* client, int* mid, const char* topic, int length, const void* payload,
                int qos, bool retain) override;
    int WillSet(mosquitto* client, const char* topic, int length, const void* payload, int qos,
                bool retain) override;
    int ConnectAsync(mosquitto* client, const char* host, int port, int keepAlive) override;
    int ReconnectAsync(mosquitto* client) override;
    int Disconnect(mosquitto* client) override;
    int Socket(mosquitto* client) override;
    bool WantWrite(mosquitto* client) override;
    int LoopRead(mosquitto* client) override;
    int LoopWrite(mosquitto* client) override;
    int LoopMisc(mosquitto* client) override;
};

}  // namespace vemora
