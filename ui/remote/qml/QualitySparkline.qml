// The quality panel's FPS history as a line with the area under it filled at 15 %; the
// points come from the model, which redraws it on every figure.
import QtQuick
import QtQuick.Shapes

Shape {
    id: spark
    objectName: "qualitySparkline"
    property QtObject model
    property color colour
    readonly property var points: {
        spark.model.revision;
        return spark.model.sparkPoints(width, height);
    }
    // The line closed along the bottom edge, from the right end back to the first point.
    readonly property var area: points.length > 0
        ? points.concat([Qt.point(width, height), Qt.point(points[0].x, height)])
        : []
    antialiasing: true
    layer.enabled: true
    layer.samples: 4
    ShapePath {
        strokeColor: "transparent"
        fillColor: Qt.rgba(spark.colour.r, spark.colour.g, spark.colour.b, 0.15)
        PathPolyline { path: spark.area }
    }
    ShapePath {
        strokeColor: spark.colour
        strokeWidth: 1.5
        fillColor: "transparent"
        joinStyle: ShapePath.RoundJoin
        capStyle: ShapePath.RoundCap
        PathPolyline { path: spark.points }
    }
}
