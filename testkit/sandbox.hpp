#pragma once
// Test sandbox: a temporary HOME with every VEK_ variable inside it, TZ=UTC and PATH
// holding only the stand-ins, and a runner for the built sorvane.
