// The polygons of an area file for --cover: GeoJSON (RFC 7946) or KML, told
// apart by their content. GeoJSON: a FeatureCollection, a Feature or a bare
// geometry; Polygon and MultiPolygon count, also inside GeometryCollections.
// KML: every Polygon's outerBoundaryIs and innerBoundaryIs LinearRings, at any
// depth (Document, Folder, Placemark, MultiGeometry), in the KML 2.2
// namespace or none. Points and lines are not areas: they are left out and
// counted. A ring has at least four positions, its last equal to its first,
// each a longitude from -180 to 180 and a latitude from -90 to 90; a third
// number (the altitude) is ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cover.h"
#include "files.h"

/// The largest area file read; a larger one is refused before it is parsed.
constexpr std::size_t maxCoverFileBytes = 64u * 1024u * 1024u;

/// What an area file's text gave.
struct CoverText {
    std::vector<GeoPolygon> polygons;
    std::size_t leftOut = 0;  ///< points and lines, which cover nothing
    std::string error;        ///< why the text was refused, with where; empty when it was read
};

/// The polygons of the GeoJSON or KML `text`; `error` set when it is neither,
/// or holds a fault, or no polygon. Pure.
CoverText readCoverText(std::string_view text);

/// Reads the area file `path` and appends its polygons to `polygons`. False,
/// with `message` set to "--cover PATH : reason", when it cannot be read, is
/// larger than maxCoverFileBytes or readCoverText refuses it; `message` set to
/// "--cover PATH : N points and lines left out: only polygons cover cells"
/// when it held some.
bool readCoverFile(platform::Files& files, const std::string& path, std::vector<GeoPolygon>& polygons,
                   std::string& message);
