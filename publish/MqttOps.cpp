// SPDX-License-Identifier: MIT
#include "publish/MqttOps.h"

#include <mosquitto.h>

namespace vemora {

int CMosquittoOps::Publish(mosquitto* client, int* mid, const char* topic, int length,
                           const void* payload, int qos, bool retain) {
    return mosquitto_publish(client, mid, topic, length, payload, qos, retain);
}

int CMosquittoOps::WillSet(mosquitto* client, const char* topic, int length, const void* payload,
                           int qos, bool retain) {
    return mosquitto_will_set(client, topic, length, payload, qos, retain);
}

int CMosquittoOps::ConnectAsync(mosquitto* client, const char* host, int port, int keepAlive) {
    return mosquitto_connect_async(client, host, port, keepAlive);
}

int CMosquittoOps::ReconnectAsync(mosquitto* client) {
    return mosquitto_reconnect_async(client);
}

int CMosquittoOps::Disconnect(mosquitto* client) {
    return mosquitto_disconnect(client);
}

int CMosquittoOps::Socket(mosquitto* client) {
    return mosquitto_socket(client);
}

bool CMosquittoOps::WantWrite(mosquitto* client) {
    return mosquitto_want_write(client);
}

int CMosquittoOps::LoopRead(mosquitto* client) {
    return mosquitto_loop_read(client, 1);
}

int CMosquittoOps::LoopWrite(mosquitto* client) {
    return mosquitto_loop_write(client, 1);
}

int CMosquittoOps::LoopMisc(mosquitto* client) {
    return mosquitto_loop_misc(client);
}

}  // namespace vemora
