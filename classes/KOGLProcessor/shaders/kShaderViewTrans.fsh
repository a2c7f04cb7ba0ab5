// Copies the picture, alpha included; zoom and flip come from the vertex stage's matrices.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;

void main()
{
    gl_FragColor = texture2D(s_texture, v_texCoord);
}
