// The connector package of the management service's v1 REST client: its
// start-up makes the v1 client's and the node agent client's default roots
// (contacting nothing) and registers the flag swagger_debug.
#pragma once

namespace qa::lib::swaggerConnector {

// Runs once, before the command line is parsed; later calls do nothing.
void InitSwaggerConnector();

// The value of swagger_debug (true unless the command line says otherwise).
// Nothing depends on it: requests and answers are never dumped.
bool SwaggerDebugMode();

}  // namespace qa::lib::swaggerConnector
