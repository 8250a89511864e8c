// Region definition file parser.
#include "regions/RegionDefinitions.h"

RegionDefinitions::RegionDefinitions(const std::string& /*strPath*/) {}

RegionDefinitions::~RegionDefinitions() = default;
