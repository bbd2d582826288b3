#!/bin/sh
# Runs the real quelby_cli against a stand-in management service: the port
# and log directory come from the environment, the creator's words follow.
exec "$QUELBY_CLI_REAL" "--port=$QUELBY_CLI_PORT" "--log_dir=$QUELBY_CLI_LOG_DIR" "$@"
