// Mosaic: 50 by 50 cells, each filled with the colour at its lower-left corner.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;

const float kCells = 50.0;

void main()
{
    gl_FragColor = texture2D(s_texture, floor(kCells * v_texCoord) / kCells);
}
